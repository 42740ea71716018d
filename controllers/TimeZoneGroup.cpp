/*
 * Shows one controller's four time-zone groups and stores each change the user makes at once.
 * Moving in the controller list loads that controller's set into m_set and from there into the
 * controls; a click on a control in edit mode collects all controls into a new set and writes it.
 * LoadingFlag holds off saving while code fills the controls, and CurrentRow is -1 while no stored
 * row is shown. EditFlag gates both saving and transfers, and m_transferring blocks a second
 * transfer and the closing of the dialog.
 */
#include "ui_TimeZoneGroup.h"
#include "controllers/TimeZoneGroup.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

TfrmTimeZoneGroup* frmTimeZoneGroup = nullptr;

TfrmTimeZoneGroup::TfrmTimeZoneGroup(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmTimeZoneGroup) {
    ui->setupUi(this);
    m_list = new ControllerListView(ui->dgController, ui->edID, ui->edName, ui->navController, this);
    // Controls are found by name, for example chkWeek20 for group 2, day 0. The .ui file must keep
    // these names and types, since findChild returns null for one it cannot find.
    for (int g = 1; g <= 4; ++g) {
        const QString n = QString::number(g);
        Group grp{findChild<QCheckBox*>(QStringLiteral("chkAccess") + n), findChild<QComboBox*>(QStringLiteral("cbInTimer") + n),
                  findChild<QComboBox*>(QStringLiteral("cbOutTimer") + n), {},
                  findChild<QCheckBox*>(QStringLiteral("chkHoliday") + n)};
        for (int d = 0; d < 7; ++d)
            grp.week << findChild<QCheckBox*>(QStringLiteral("chkWeek%1%2").arg(g).arg(d));
        m_groups << grp;
    }

    // FormCreate.
    CurrentUserRight = CheckUserRight(QStringLiteral("TimeZoneGroup")) & 255;
    // The bit of value 2 grants editing: a right of 3 enables the button, a right of 1 does not.
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    QStringList names;
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    // The sort order carries meaning: showSet and the saving use the combo index as the stored
    // InTimer or OutTimer number, so the third name stands for 2.
    bool read = q.exec(QStringLiteral(" SELECT * FROM AccessType ORDER BY AccessTypeNo "));
    QString readError = read ? QString() : q.lastError().text();
    if (read)
        while (q.next())
            names << q.value(QStringLiteral("AccessTypeName")).toString().trimmed();
    for (const Group& g : m_groups)
        for (QComboBox* c : {g.in, g.out}) {
            c->clear();
            c->addItems(names);
            c->setCurrentIndex(0);
        }
    CurrentRow = -1;
    for (QWidget* w : {static_cast<QWidget*>(ui->dgController), static_cast<QWidget*>(ui->edID),
                       static_cast<QWidget*>(ui->edName)})
        PaintControl(w, ViewColor);

    // activated and clicked come from user actions only. setCurrentIndex and setChecked do not
    // raise them, so filling the controls from code does not trigger a save.
    for (const Group& g : m_groups) {
        for (QComboBox* c : {g.in, g.out})
            connect(c, &QComboBox::activated, this, &TfrmTimeZoneGroup::cbInTimer1CloseUp);
        QList<QCheckBox*> boxes = g.week;
        boxes << g.access << g.holiday;
        for (QCheckBox* b : boxes)
            connect(b, &QCheckBox::clicked, this, &TfrmTimeZoneGroup::cbInTimer1CloseUp);
    }
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmTimeZoneGroup::btnEditClick);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmTimeZoneGroup::btnDownloadClick);
    connect(ui->btnUpload, &QPushButton::clicked, this, &TfrmTimeZoneGroup::btnUploadClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &ControllerListView::currentChanged, this, &TfrmTimeZoneGroup::adoTimeZoneGroupAfterScroll);

    QString error;
    if (!m_list->open(&error)) {
        qWarning("controller list not read: %s", qPrintable(error));
        read = false;
        // A list error takes the place of an earlier access type error, so a single message is
        // shown.
        readError = error;
    }
    if (!read) // told once the window is up, instead of empty lists
        QTimer::singleShot(0, this, [this, readError] { WarnRowsNotRead(this, readError); });
    // The form starts in view mode; the switch writes no log entry here.
    setEditMode(false);
    PlayClickSound();
}

TfrmTimeZoneGroup::~TfrmTimeZoneGroup() { delete ui; }

// The first show alone runs FormShow. The flag is set before the call, so a show event arriving
// during it cannot start it again.
void TfrmTimeZoneGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Titles and texts must be translated between OpenLanguage and CloseLanguage. LoadingFlag stays 1
// until the first controller has been loaded.
void TfrmTimeZoneGroup::FormShow() {
    LoadingFlag = 1;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_list->translateTitles();
    CloseLanguage();
    PlayOpenSound();
    m_list->selectRow(0);
    // Called directly as well, so the first row is loaded even if selectRow signals no change.
    adoTimeZoneGroupAfterScroll();
    LoadingFlag = 0;
}

void TfrmTimeZoneGroup::adoTimeZoneGroupAfterScroll() {
    // The earlier value is put back at the end instead of 0, because FormShow calls this with the
    // flag already set and needs it to stay set.
    const uint8_t loading = LoadingFlag;
    LoadingFlag = 1;
    const SelectedController c = m_list->current();
    TimeZoneGroupSet set;
    bool found = false;
    QString error;
    if (c.valid && !ParameterStore::read(c.MapNo, c.ControllerNo, &set, &found, &error)) {
        // A failed read is treated like a missing row, so a partly filled set never reaches m_set.
        found = false;
        ReportInput(this, GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile) + QLatin1Char('\n') +
                              error);
    }
    if (c.valid && found) {
        m_set = set;
        CurrentRow = set.ControllerNo;
        showSet();
    } else {
        // With -1, cbInTimer1CloseUp ignores clicks, so the values left over from the previous
        // controller cannot be saved.
        CurrentRow = -1; // the controls keep what they show
    }
    updateTransferButtons();
    LoadingFlag = loading;
}

// The arrays of m_set count groups from 0, while days() takes them from 1, hence i + 1. A check
// box is ticked for a stored 1 alone; another number shows as unticked.
void TfrmTimeZoneGroup::showSet() {
    for (int i = 0; i < 4; ++i) {
        const size_t g = static_cast<size_t>(i);
        const Group& grp = m_groups[i];
        grp.access->setChecked(m_set.DoorAccess[g] == 1);
        grp.in->setCurrentIndex(m_set.InTimer[g]);
        grp.out->setCurrentIndex(m_set.OutTimer[g]);
        grp.holiday->setChecked(m_set.Holiday[g] == 1);
        const std::array<bool, 7> days = m_set.days(i + 1);
        for (int d = 0; d < 7; ++d)
            grp.week[d]->setChecked(days[static_cast<size_t>(d)]);
    }
}

// Rebuilds all four groups from the controls, whichever one was clicked. Starting from a copy of
// m_set keeps the controller's key and whatever the controls cannot express.
void TfrmTimeZoneGroup::cbInTimer1CloseUp() {
    if (!EditFlag || CurrentRow < 0 || LoadingFlag)
        return;
    TimeZoneGroupSet s = m_set;
    for (int i = 0; i < 4; ++i) {
        const size_t g = static_cast<size_t>(i);
        const Group& grp = m_groups[i];
        s.DoorAccess[g] = grp.access->isChecked() ? 1 : 0;
        // An index of -1 means that nothing is selected, for example when the stored number lies
        // beyond the list. The stored number is then kept: a 9 with five access types survives a
        // change to another control.
        if (grp.in->currentIndex() >= 0)
            s.InTimer[g] = grp.in->currentIndex();
        if (grp.out->currentIndex() >= 0)
            s.OutTimer[g] = grp.out->currentIndex();
        s.Holiday[g] = grp.holiday->isChecked() ? 1 : 0;
        std::array<bool, 7> days{};
        for (int d = 0; d < 7; ++d)
            days[static_cast<size_t>(d)] = grp.week[d]->isChecked();
        s.Week[g] = TimeZoneGroupSet::mask(days);
    }
    QString error;
    if (ParameterStore::write(s, &error)) {
        // m_set changes only after a successful write, so it mirrors the stored row and can
        // restore the controls when a write fails.
        m_set = s;
    } else {
        ReportInput(this, GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile) + QLatin1Char('\n') +
                              error);
        LoadingFlag = 1;
        showSet(); // what is stored
        LoadingFlag = 0;
    }
}

void TfrmTimeZoneGroup::setEditMode(bool on) {
    const uint32_t colour = on ? EditColor : ViewColor;
    for (const Group& g : m_groups) {
        for (QComboBox* c : {g.in, g.out}) {
            PaintControl(c, colour);
            c->setEnabled(on);
        }
        QList<QCheckBox*> boxes = g.week;
        boxes << g.access << g.holiday;
        for (QCheckBox* b : boxes)
            b->setEnabled(on);
    }
    // Must be set before updateTransferButtons, which reads it.
    EditFlag = on ? 1 : 0;
    updateTransferButtons();
}

void TfrmTimeZoneGroup::updateTransferButtons() {
    // Never a transfer without a controller: its address would read 000, every controller.
    const SelectedController c = m_list->current();
    const bool addressable = c.valid && c.ControllerID >= 1 && c.ControllerID <= 999;
    // Download also needs a loaded row, while upload is offered for a controller that has none.
    ui->btnDownload->setEnabled(EditFlag && addressable && CurrentRow >= 0 && !m_transferring);
    ui->btnUpload->setEnabled(EditFlag && addressable && !m_transferring);
}

void TfrmTimeZoneGroup::btnEditClick() {
    const int row = m_list->currentRow();
    // Only entering edit mode is logged. The test has to come before setEditMode, which changes
    // EditFlag.
    if (!EditFlag)
        LogUserEdit(QStringLiteral("TimeZoneGroup"));
    setEditMode(!EditFlag);
    if (m_list->rowCount() > 0 && row >= 0)
        m_list->selectRow(row);
    PlayClickSound();
}

void TfrmTimeZoneGroup::btnDownloadClick() { transfer(false); }
void TfrmTimeZoneGroup::btnUploadClick() { transfer(true); }

// Checks the two flags again, since the button slots are public and can be called while the
// buttons are disabled. RunFormTransfer gets m_transferring and LoadingFlag by address, as no
// method here sets m_transferring, plus callbacks to refresh the buttons and reload the set.
void TfrmTimeZoneGroup::transfer(bool upload) {
    if (m_transferring || !EditFlag)
        return;
    RunFormTransfer(this, m_engine, m_list->current(), {ui->pnMain, ui->pnCtrl, ui->pnProcess, ui->pbProcess}, upload,
                    {&m_transferring, &LoadingFlag, [this] { updateTransferButtons(); },
                     [this] { adoTimeZoneGroupAfterScroll(); }},
                    [upload](ControllerTransfer& t, const SelectedController& c) {
                        return upload ? Programming::UploadTimeZoneGroups(t, c.ControllerID, c.MapNo, c.ControllerNo)
                                      : Programming::DownloadTimeZoneGroups(t, c.ControllerID, c.MapNo, c.ControllerNo);
                    });
}

// The Close button, Esc and the window's close box all end up here in QDialog, so this one check
// covers them.
void TfrmTimeZoneGroup::done(int r) {
    if (m_transferring)
        return; // a transfer runs to its end
    PlayCloseSound();
    QDialog::done(r);
}
