/*
 * Shows the parameter set of the controller selected in a list and writes the operator's changes
 * back to the database. Selecting a row runs adoControllerParameterAfterScroll, which reads the
 * set into m_set and has showSet fill the controls. A change goes the other way: save has
 * readControls build a checked copy, writes it if it differs from m_set, then shows m_set again.
 * ShownControllerNo is -1 while no stored set is on show, and EditFlag must be 1 for a save or a
 * transfer. LoadingFlag, m_saving and m_transferring keep these paths from starting one another.
 */
#include "ui_ControllerParameter.h"
#include "controllers/ControllerParameter.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

TfrmControllerParameter* frmControllerParameter = nullptr;

namespace {

// Fetches from CommonLanguageFile, not from the MainLanguageFile that FormShow opens to translate
// the window.
QString message(const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); }

} // namespace

TfrmControllerParameter::TfrmControllerParameter(QWidget* owner)
    : QDialog(owner), ui(new Ui::TfrmControllerParameter) {
    ui->setupUi(this);
    ui->pcParameter->setCurrentWidget(ui->tsCard);
    m_list = new ControllerListView(ui->dgController, ui->edID, ui->edName, ui->navController, this);

    // FormCreate.
    LoadingFlag = 1;
    // The right is a set of bits. The bit of value 2 allows editing: a right of 3 enables the Edit
    // button, a right of 1 or 4 leaves it disabled.
    CurrentUserRight = CheckUserRight(QStringLiteral("ControllerParameter")) & 255;
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    QString readError;
    bool read = fillCodeList(QStringLiteral(" SELECT * FROM InputEvent ORDER BY InputEventNo "), inputLists(), &readError);
    // The call stands before "&& read", so the output lists are filled even when the input lists
    // could not be read. If both fail, readError keeps the later error.
    read = fillCodeList(QStringLiteral(" SELECT * FROM OutputAction ORDER BY OutputActionNo "),
                        {ui->edDO1, ui->edDO2, ui->edDO3, ui->edDO4}, &readError) && read;
    // The index is the stored value: 0 is NO and 1 is NC, as showSet and readControls exchange it
    // with DIS.
    for (QComboBox* c : {ui->edNoNc1, ui->edNoNc2, ui->edNoNc3, ui->edNoNc4, ui->edNoNc5, ui->edNoNc6}) {
        c->addItems({QStringLiteral("NO"), QStringLiteral("NC")});
        c->setCurrentIndex(0);
    }
    for (QLineEdit* e : {ui->edStart, ui->edEnd, ui->edStart1, ui->edEnd1, ui->edStart2, ui->edEnd2, ui->edStart3,
                         ui->edEnd3, ui->edStart4, ui->edEnd4})
        e->setText(QStringLiteral("00:00"));
    ShownControllerNo = -1;
    for (QWidget* w : {static_cast<QWidget*>(ui->dgController), static_cast<QWidget*>(ui->edID),
                       static_cast<QWidget*>(ui->edName)})
        PaintControl(w, ViewColor);

    // The one change handler, for every list, check box and box of the set.
    for (QComboBox* c : findChildren<QComboBox*>())
        connect(c, &QComboBox::activated, this, &TfrmControllerParameter::edDI1CloseUp);
    // clicked, like activated above and editingFinished below, comes from the user's action and
    // not from setChecked, setCurrentIndex or setText. That is why showSet can fill the controls
    // without starting a save.
    for (QCheckBox* c : {ui->chkDuress, ui->chkFORCE, ui->chkTIMEOUT, ui->chkINOUT_MOME, ui->chkINOUT_SWAP})
        connect(c, &QCheckBox::clicked, this, &TfrmControllerParameter::edDI1CloseUp);
    for (QLineEdit* e : ui->pcParameter->findChildren<QLineEdit*>())
        connect(e, &QLineEdit::editingFinished, this, &TfrmControllerParameter::edDI1CloseUp);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmControllerParameter::btnEditClick);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmControllerParameter::btnDownloadClick);
    connect(ui->btnUpload, &QPushButton::clicked, this, &TfrmControllerParameter::btnUploadClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before open, so a selection change during opening would reach the handler. With
    // ShownFlag still 0 the handler then reads no set.
    connect(m_list, &ControllerListView::currentChanged, this,
            &TfrmControllerParameter::adoControllerParameterAfterScroll);

    QString error;
    if (!m_list->open(&error)) {
        qWarning("controller list not read: %s", qPrintable(error));
        read = false;
        readError = error;
    }
    // readError is captured by value because the constructor has returned when the timer fires.
    // With the dialog as context object, the call is dropped if the dialog is deleted first.
    if (!read) // told once the window is up, instead of empty lists
        QTimer::singleShot(0, this, [this, readError] { WarnRowsNotRead(this, readError); });
    // btnEditClick toggles, so the flag is set to 1 first to land in view mode. The save inside it
    // does nothing here, because ShownControllerNo is still -1.
    EditFlag = 1;
    btnEditClick(); // view mode
}

TfrmControllerParameter::~TfrmControllerParameter() { delete ui; }

// The position in this list is the index into DI, so the order must not change. The two edCall
// lists take positions 4 and 5, which puts edDI5 at DI[6] and edDI6 at DI[7].
QList<QComboBox*> TfrmControllerParameter::inputLists() const {
    return {ui->edDI1, ui->edDI2, ui->edDI3, ui->edDI4, ui->edCall1, ui->edCall2, ui->edDI5, ui->edDI6};
}

// Fills all the given lists with the second column of the query's rows. The row order matters: the
// parameter set stores the index of an entry, so the third row stands for code 2. On failure the
// lists stay empty and *error gets the database's text.
bool TfrmControllerParameter::fillCodeList(const QString& sql, const QList<QComboBox*>& lists, QString* error) {
    for (QComboBox* c : lists)
        c->clear();
    // Without frmSysLib the query runs on Qt's default database connection.
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    const bool read = q.exec(sql);
    if (read)
        while (q.next())
            for (QComboBox* c : lists)
                c->addItem(q.value(1).toString().trimmed());
    else
        *error = q.lastError().text();
    for (QComboBox* c : lists)
        c->setCurrentIndex(0);
    return read;
}

// A dialog can be shown more than once. ShownFlag, set in FormShow, limits the opening steps to
// the first time.
void TfrmControllerParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!ShownFlag)
        FormShow();
}

void TfrmControllerParameter::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_list->translateTitles();
    CloseLanguage();
    PlayOpenSound();
    // Row 0 is selected while ShownFlag is still 0, so a change signal from it reads nothing. The
    // direct call after the flag is set then loads the set, whether or not the selection sent a
    // signal.
    m_list->selectRow(0);
    ShownFlag = 1;
    adoControllerParameterAfterScroll();
    LoadingFlag = 0;
}

// Runs on each change of the selected row, once at opening, and as a callback handed to
// RunFormTransfer. LoadingFlag is 1 meanwhile, so nothing half filled can be saved.
void TfrmControllerParameter::adoControllerParameterAfterScroll() {
    LoadingFlag = 1;
    if (ShownFlag) {
        const SelectedController c = m_list->current();
        ControllerParameterSet set;
        bool found = false;
        QString error;
        // A failed read is reported and then handled like a controller without a stored set.
        if (c.valid && !ParameterStore::read(c.MapNo, c.ControllerNo, &set, &found, &error)) {
            found = false;
            ReportInput(this, message("DatabaseReadError") + QLatin1Char('\n') + error);
        }
        // m_set is replaced only when a set was found. Otherwise it keeps the previous
        // controller's values, and ShownControllerNo at -1 stops save from writing them.
        if (c.valid && found) {
            m_set = set;
            ShownControllerNo = set.ControllerNo;
            showSet();
        } else {
            // The lists and time boxes keep what they showed; the data boxes are empty.
            ShownControllerNo = -1;
            for (QCheckBox* b : {ui->chkFORCE, ui->chkTIMEOUT, ui->chkINOUT_MOME, ui->chkINOUT_SWAP})
                b->setChecked(false);
            for (QLineEdit* e : {ui->edCard1, ui->edCard2, ui->edCard3, ui->edPIN1, ui->edPIN2, ui->edPIN3,
                                 ui->edDuress1, ui->edDuress2, ui->edDuress3, ui->edDuress4, ui->edDOTime1,
                                 ui->edDOTime2, ui->edDOTime3, ui->edDOTime4, ui->edTIMEOUT_TIME})
                e->clear();
        }
    }
    // Must come after the branches above, since the Download button depends on ShownControllerNo.
    updateTransferButtons();
    LoadingFlag = 0;
}

void TfrmControllerParameter::showSet() {
    // The earlier value is restored at the end because there are two kinds of caller: the scroll
    // handler comes with the flag at 1, save with 0.
    const uint8_t loading = LoadingFlag;
    LoadingFlag = 1;
    ControllerParameterSet& s = m_set;
    const QList<QComboBox*> in = inputLists();
    // A code beyond the list leaves it with no entry, index -1. With five entries and a stored
    // code of 9 the list shows blank, and readControls then keeps the 9.
    for (int i = 0; i < 8; ++i)
        in[i]->setCurrentIndex(s.DI[static_cast<size_t>(i)]);
    const QList<QComboBox*> nonc{ui->edNoNc1, ui->edNoNc2, ui->edNoNc3, ui->edNoNc4, ui->edNoNc5, ui->edNoNc6};
    // The six NO/NC lists belong to DI positions 0 to 3, 6 and 7; the edCall positions 4 and 5
    // have none. So edNoNc5 shows DIS[6]. readControls needs the same table.
    const int dis[] = {0, 1, 2, 3, 6, 7};
    for (int i = 0; i < 6; ++i)
        nonc[i]->setCurrentIndex(s.DIS[static_cast<size_t>(dis[i])]);
    const QList<QComboBox*> out{ui->edDO1, ui->edDO2, ui->edDO3, ui->edDO4};
    for (int i = 0; i < 4; ++i)
        out[i]->setCurrentIndex(s.K[static_cast<size_t>(i)]);
    // Only 1 counts as checked. Any other stored value shows unchecked and is read back by
    // readControls as 0.
    ui->chkDuress->setChecked(s.EnabledDuress == 1);
    ui->chkFORCE->setChecked(s.FORCE == 1);
    ui->chkTIMEOUT->setChecked(s.TIMEOUT == 1);
    ui->chkINOUT_MOME->setChecked(s.INOUT_MODE == 1);
    ui->chkINOUT_SWAP->setChecked(s.INOUT_SWAP == 1);
    ui->edStart->setText(TimeText(s.StartHour, s.StartMinute));
    ui->edEnd->setText(TimeText(s.EndHour, s.EndMinute));
    const QList<QLineEdit*> starts{ui->edStart1, ui->edStart2, ui->edStart3, ui->edStart4};
    const QList<QLineEdit*> ends{ui->edEnd1, ui->edEnd2, ui->edEnd3, ui->edEnd4};
    for (size_t z = 0; z < 4; ++z) {
        starts[static_cast<int>(z)]->setText(TimeText(s.ZoneStartHour[z], s.ZoneStartMinute[z]));
        ends[static_cast<int>(z)]->setText(TimeText(s.ZoneEndHour[z], s.ZoneEndMinute[z]));
    }
    const QList<QLineEdit*> cards{ui->edCard1, ui->edCard2, ui->edCard3};
    const QList<QLineEdit*> pins{ui->edPIN1, ui->edPIN2, ui->edPIN3};
    for (size_t i = 0; i < 3; ++i) {
        cards[static_cast<int>(i)]->setText(s.MasterCard[i]);
        pins[static_cast<int>(i)]->setText(QString::number(s.MasterPin[i]));
    }
    const QList<QLineEdit*> duress{ui->edDuress1, ui->edDuress2, ui->edDuress3, ui->edDuress4};
    const QList<QLineEdit*> times{ui->edDOTime1, ui->edDOTime2, ui->edDOTime3, ui->edDOTime4};
    for (size_t i = 0; i < 4; ++i) {
        duress[static_cast<int>(i)]->setText(QString::number(s.DuressPin[i]));
        times[static_cast<int>(i)]->setText(QString::number(s.KT[i]));
    }
    ui->edTIMEOUT_TIME->setText(QString::number(s.TIMEOUT_TIME));
    LoadingFlag = loading;
}

// Starts from a copy of m_set, so fields without a control keep their stored values. The first bad
// box ends the check with a message, and *out is assigned only after every check has passed.
bool TfrmControllerParameter::readControls(ControllerParameterSet* out) {
    ControllerParameterSet s = m_set;
    // A list showing no entry (a stored code beyond the list) keeps the stored code.
    auto take = [](QComboBox* c, int& into) {
        if (c->currentIndex() >= 0)
            into = c->currentIndex();
    };
    const QList<QComboBox*> in = inputLists();
    for (int i = 0; i < 8; ++i)
        take(in[i], s.DI[static_cast<size_t>(i)]);
    const QList<QComboBox*> nonc{ui->edNoNc1, ui->edNoNc2, ui->edNoNc3, ui->edNoNc4, ui->edNoNc5, ui->edNoNc6};
    const int dis[] = {0, 1, 2, 3, 6, 7};
    for (int i = 0; i < 6; ++i)
        take(nonc[i], s.DIS[static_cast<size_t>(dis[i])]);
    const QList<QComboBox*> outs{ui->edDO1, ui->edDO2, ui->edDO3, ui->edDO4};
    for (int i = 0; i < 4; ++i)
        take(outs[i], s.K[static_cast<size_t>(i)]);
    s.EnabledDuress = ui->chkDuress->isChecked() ? 1 : 0;
    s.FORCE = ui->chkFORCE->isChecked() ? 1 : 0;
    s.TIMEOUT = ui->chkTIMEOUT->isChecked() ? 1 : 0;
    s.INOUT_MODE = ui->chkINOUT_MOME->isChecked() ? 1 : 0;
    s.INOUT_SWAP = ui->chkINOUT_SWAP->isChecked() ? 1 : 0;

    // Time windows: each box a time of day. An end before its start is a window over midnight
    // (22:00-06:00), which the controller takes as it stands.
    struct Window {
        QLineEdit *start, *end;
        int *sh, *sm, *eh, *em;
    };
    // The pointers lead into the local s, so what was parsed before a bad box is dropped together
    // with s.
    QList<Window> windows{{ui->edStart, ui->edEnd, &s.StartHour, &s.StartMinute, &s.EndHour, &s.EndMinute}};
    const QList<QLineEdit*> starts{ui->edStart1, ui->edStart2, ui->edStart3, ui->edStart4};
    const QList<QLineEdit*> ends{ui->edEnd1, ui->edEnd2, ui->edEnd3, ui->edEnd4};
    for (size_t z = 0; z < 4; ++z) {
        const int i = static_cast<int>(z);
        windows.append({starts[i], ends[i], &s.ZoneStartHour[z], &s.ZoneStartMinute[z], &s.ZoneEndHour[z],
                        &s.ZoneEndMinute[z]});
    }
    for (const Window& w : windows) {
        for (auto [box, h, m] : {std::tuple{w.start, w.sh, w.sm}, std::tuple{w.end, w.eh, w.em}}) {
            if (!ParseTimeText(box->text(), h, m)) {
                ReportInput(this, message("TimeNotValid").arg(box->text()));
                return false;
            }
        }
    }

    // The boxes of numbers and cards.
    struct Number {
        QLineEdit* box;
        int* into;
        // Names the field in the out-of-range message, counted from 1: the second duress box gives
        // DuressPin2.
        QString column;
        int maximum;
    };
    QList<Number> numbers;
    const QList<QLineEdit*> pins{ui->edPIN1, ui->edPIN2, ui->edPIN3};
    for (size_t i = 0; i < 3; ++i)
        numbers.append({pins[static_cast<int>(i)], &s.MasterPin[i], QStringLiteral("MasterPin%1").arg(i + 1), 9999});
    const QList<QLineEdit*> duress{ui->edDuress1, ui->edDuress2, ui->edDuress3, ui->edDuress4};
    const QList<QLineEdit*> times{ui->edDOTime1, ui->edDOTime2, ui->edDOTime3, ui->edDOTime4};
    for (size_t i = 0; i < 4; ++i) {
        numbers.append({duress[static_cast<int>(i)], &s.DuressPin[i], QStringLiteral("DuressPin%1").arg(i + 1), 9999});
        numbers.append({times[static_cast<int>(i)], &s.KT[i], QStringLiteral("KT%1").arg(i + 1), 999});
    }
    numbers.append({ui->edTIMEOUT_TIME, &s.TIMEOUT_TIME, QStringLiteral("TIMEOUT_TIME"), 99});
    for (const Number& n : numbers) {
        bool ok = false;
        const QString text = n.box->text().trimmed();
        // An empty box, letters or a number too large for int all leave ok false. "0042" is
        // accepted as 42, and showSet then displays it without the zeros.
        const int v = text.toInt(&ok);
        if (!ok) {
            ReportInput(this, message("NotWholeNumber").arg(text));
            return false;
        }
        // Both limits are allowed values: a KT box takes 0 and 999 but refuses 1000.
        if (v < 0 || v > n.maximum) {
            ReportInput(this, message("ValueOutOfRange").arg(n.column, text, QStringLiteral("0"),
                                                              QString::number(n.maximum)));
            return false;
        }
        *n.into = v;
    }
    const QList<QLineEdit*> cards{ui->edCard1, ui->edCard2, ui->edCard3};
    for (size_t i = 0; i < 3; ++i) {
        // Upper-cased before the check, so "ab12" is compared and stored as "AB12".
        const QString card = cards[static_cast<int>(i)]->text().trimmed().toUpper();
        if (!ValidSettingCard(card) || card.size() > 10) {
            ReportInput(this, message("SettingCardNotValid").arg(QStringLiteral("MasterCard%1").arg(i + 1), card));
            return false;
        }
        s.MasterCard[i] = card;
    }
    *out = s;
    return true;
}

// The guards are repeated in save because btnEditClick, transfer and done call it directly.
// m_saving matters here: a message shown during a save can take the focus from a box, which emits
// editingFinished again.
void TfrmControllerParameter::edDI1CloseUp() {
    if (EditFlag != 1 || ShownControllerNo < 0 || LoadingFlag == 1 || m_saving)
        return;
    save();
}

// Returns true also when there is nothing to save, so transfer can go on. False means bad input or
// a failed write.
bool TfrmControllerParameter::save() {
    if (EditFlag != 1 || ShownControllerNo < 0 || LoadingFlag == 1 || m_saving)
        return true;
    m_saving = true;
    ControllerParameterSet s;
    bool ok = readControls(&s);
    // Leaving a box emits editingFinished even if its text is unchanged; the comparison avoids a
    // needless write.
    if (ok && !(s == m_set)) {
        QString error;
        ok = ParameterStore::write(s, &error);
        if (ok)
            m_set = s;
        else
            ReportInput(this, message("RecordNotSaved") + QLatin1Char('\n') + error);
    }
    // Also runs after a failure. As m_set changes only after a successful write, a refused 1000 in
    // edDOTime1 gives way to the stored value.
    showSet(); // what is stored, in the form the boxes show it
    m_saving = false;
    return ok;
}

void TfrmControllerParameter::setEditMode(bool on) {
    const uint32_t colour = on ? EditColor : ViewColor;
    for (QWidget* w : {ui->pnlCard, ui->pnlInput, ui->pnlTimer, ui->pnlParameter})
        w->setEnabled(on);
    for (QWidget* w : ui->pcParameter->findChildren<QLineEdit*>())
        PaintControl(w, colour);
    for (QWidget* w : ui->pcParameter->findChildren<QComboBox*>())
        PaintControl(w, colour);
    // Set before updateTransferButtons, which reads it.
    EditFlag = on ? 1 : 0;
    updateTransferButtons();
}

void TfrmControllerParameter::updateTransferButtons() {
    // Never a transfer without a controller: its address would read 000, every controller.
    const SelectedController c = m_list->current();
    const bool addressable = c.valid && c.ControllerID >= 1 && c.ControllerID <= 999;
    // Download needs a stored set to send, hence the test of ShownControllerNo. Upload does
    // without it, so it is also offered for a controller that has no set yet.
    ui->btnDownload->setEnabled(EditFlag == 1 && addressable && ShownControllerNo >= 0 && !m_transferring);
    ui->btnUpload->setEnabled(EditFlag == 1 && addressable && !m_transferring);
}

void TfrmControllerParameter::btnEditClick() {
    const int row = m_list->currentRow();
    if (EditFlag == 1) {
        // Must precede setEditMode(false), because save does nothing once EditFlag is 0. Its
        // result is not used: after a refused entry the boxes show the stored set again and view
        // mode begins all the same.
        save();
        setEditMode(false);
    } else {
        LogUserEdit(QStringLiteral("ControllerParameter"));
        setEditMode(true);
    }
    // Puts the selection back on the row noted at the start; an empty list or no selection is left
    // as it is.
    if (m_list->rowCount() > 0 && row >= 0)
        m_list->selectRow(row);
    PlayClickSound();
}

void TfrmControllerParameter::btnDownloadClick() { transfer(false); }
void TfrmControllerParameter::btnUploadClick() { transfer(true); }

void TfrmControllerParameter::transfer(bool upload) {
    if (m_transferring || EditFlag != 1)
        return;
    if (!save())
        return; // the controls hold bad input: nothing is sent or read
    // Gets the addresses of m_transferring and LoadingFlag and callbacks that use this dialog, so
    // the dialog must outlive the transfer. done refuses to close it while m_transferring is set.
    RunFormTransfer(this, m_engine, m_list->current(), {ui->pnMain, ui->pnCtrl, ui->pnProcess, ui->pbProcess}, upload,
                    {&m_transferring, &LoadingFlag, [this] { updateTransferButtons(); },
                     [this] { adoControllerParameterAfterScroll(); }},
                    [upload](ControllerTransfer& t, const SelectedController& c) {
                        return upload ? Programming::UploadParameters(t, c.ControllerID, c.MapNo, c.ControllerNo)
                                      : Programming::DownloadParameters(t, c.ControllerID, c.MapNo, c.ControllerNo);
                    });
}

// The Close button, Esc and the window's close box all end here, so one test keeps the dialog open
// during a transfer. A failed save does not prevent closing; the stored set then stays as it was.
void TfrmControllerParameter::done(int r) {
    if (m_transferring)
        return; // a transfer runs to its end
    save();
    PlayCloseSound();
    QDialog::done(r);
}
