/*
 * Shows the settings of the export line in a dialog, previews the line they give and saves them.
 * Each show reloads the widgets from the stored settings. Edits to the ticks, positions and
 * separators rebuild the field order held in OrderText and redraw the sample from it. Only OK
 * writes: it checks the numbers first, then stores each key and copies it into the global
 * ExportSettings, which the export code reads. Loading guards OrderText while the widgets are
 * being filled.
 */
#include "ui_ExportParameter.h"

#include "common/ExportParameter.h"

#include "common/ExportOrder.h"
#include "common/Globals.h"
#include "common/IOStatus.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SettingsDialog.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "platform/Paths.h"

#include <QApplication>

TfrmExportParameter* frmExportParameter = nullptr;

namespace {

// Reads and writes share this section name, so OK saves to the same place FormShow loads from.
const QString Export = QStringLiteral("Export");
// The default export folder, under the operator's home folder.
const QString DefaultPath = QStringLiteral("~/IOData/");

QString text(const char* key, const QString& def, int limit) {
    return Settings::readText(Export, QLatin1String(key), def, limit);
}

} // namespace

TfrmExportParameter::TfrmExportParameter(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmExportParameter) {
    ui->setupUi(this);
    // The index ties a tick to its position box and to its digit in the order: index i is digit i
    // + 1. Both lists must keep this sequence, or stored orders would select other fields.
    m_ticks = {ui->chkControllerID, ui->chkCardNo, ui->chkDate,  ui->chkTime,
               ui->chkStatus,       ui->chkStaff,  ui->chkHolder, ui->chkDefine};
    m_positions = {ui->edControllerID, ui->edCardNo, ui->edDate,  ui->edTime,
                   ui->edStatus,       ui->edStaff,  ui->edHolder, ui->edDefine};
    const auto rebuild = [this] { BuildExportOrder(); };
    for (QCheckBox* box : m_ticks)
        connect(box, &QCheckBox::clicked, this, rebuild);
    for (QCheckBox* box : {ui->chkAutoExport, ui->chkOnly, ui->chkSubDir, ui->chkExportDateTimeSpace,
                           ui->chkExportSecond})
        connect(box, &QCheckBox::clicked, this, rebuild);
    QList<QComboBox*> combos = m_positions;
    combos << ui->edExportCardNumber << ui->edFirstChar << ui->edFieldFirstChar << ui->edSpaceChar
           << ui->edFieldLastChar << ui->edLastChar;
    // Unlike clicked on the check boxes, this signal also fires when code sets the text, so
    // filling the boxes in FormShow runs the rebuild too; Loading keeps that harmless.
    for (QComboBox* box : combos)
        connect(box, &QComboBox::currentTextChanged, this, rebuild);
    connect(ui->btnShow, &QPushButton::clicked, this, rebuild);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmExportParameter::btnExportClick);
    connect(ui->btnEditStatus, &QPushButton::clicked, this, &TfrmExportParameter::btnEditStatusClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmExportParameter::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmExportParameter::~TfrmExportParameter() { delete ui; }

void TfrmExportParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmExportParameter::FormShow() {
    CurrentUserRight = CheckUserRight(QStringLiteral("ExportParameter"));
    // Without the bit of value 2 the dialog can still be viewed and the sample tried out, but not
    // saved.
    ui->btnOk->setEnabled((CurrentUserRight & 2) != 0);
    ui->btnEditStatus->setEnabled((GetUserRight(QStringLiteral("IOStatus")) & 1) != 0);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();

    // Each position set below may trigger BuildExportOrder while the other fields are still
    // unfilled. With Loading at 1 the half-built order is dropped instead of replacing OrderText.
    Loading = 1;
    ui->edExportCardNumber->setCurrentText(text("CardNumber", QStringLiteral("6"), 9));
    OrderText = text("Order", QStringLiteral("2345"), 49);
    // The default "2345" ticks card number, date, time and status at positions 1 to 4; the other
    // four fields stay unticked at "9".
    const QList<ExportOrder::Field> fields = ExportOrder::fieldsOf(OrderText);
    for (int i = 0; i < 8; ++i) {
        m_ticks[i]->setChecked(fields[i].ticked);
        m_positions[i]->setCurrentText(fields[i].position);
    }
    const auto flag = [](const char* key) { return Settings::readFlag(Export, QLatin1String(key), QStringLiteral("1")); };
    ui->chkAutoExport->setChecked(flag("AutoExport"));
    ui->chkOnly->setChecked(flag("ValidExport"));
    ui->chkSubDir->setChecked(flag("SubDir"));
    ui->chkExportDateTimeSpace->setChecked(flag("DateTimeSpace"));
    ui->chkExportSecond->setChecked(flag("Second"));
    ui->edExportPath->setText(text("Path", DefaultPath, 79));
    ui->edFilter->setText(text("Filter", QString(), 79));
    ui->edFirstChar->setCurrentText(text("FirstChar", QString(), 9));
    ui->edLastChar->setCurrentText(text("LastChar", QString(), 9));
    ui->edSpaceChar->setCurrentText(text("SpaceChar", QStringLiteral(","), 9));
    ui->edFieldFirstChar->setCurrentText(text("FieldFirstChar", QStringLiteral(","), 9));
    ui->edFieldLastChar->setCurrentText(text("FieldLastChar", QStringLiteral(","), 9));
    Loading = 0;
    // Draws the stored order as read, not one rebuilt from the fields. The two can differ: a
    // stored "22" ticks field 2 at position 1 only, so the next rebuild turns it into "2".
    ShowExportSample();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

bool TfrmExportParameter::BuildExportOrder() {
    QList<ExportOrder::Field> fields(8);
    for (int i = 0; i < 8; ++i) {
        fields[i].ticked = m_ticks[i]->isChecked();
        fields[i].position = m_positions[i]->currentText();
    }
    QString order;
    if (!ExportOrder::build(fields, &order)) {
        // A position being typed is not an error yet: the sample waits for a number, and OK
        // refuses to save while one is left.
        return false;
    }
    // When a position is not a number, this point is not reached, and OrderText keeps the last
    // order that could be built.
    if (Loading != 1) {
        OrderText = order;
        ShowExportSample();
    }
    return true;
}

void TfrmExportParameter::ShowExportSample() {
    ExportOrder::SampleFormat f;
    f.firstChar = ui->edFirstChar->currentText();
    f.lastChar = ui->edLastChar->currentText();
    f.spaceChar = ui->edSpaceChar->currentText();
    f.fieldFirstChar = ui->edFieldFirstChar->currentText();
    f.fieldLastChar = ui->edFieldLastChar->currentText();
    f.cardNumber = StrToIntOrZero(ui->edExportCardNumber->currentText());
    f.dateTimeSpace = ui->chkExportDateTimeSpace->isChecked();
    f.second = ui->chkExportSecond->isChecked();
    ui->edSample->setText(ExportOrder::sample(OrderText, f));
}

// Only puts the default folder back into the edit field; nothing is exported, and nothing is saved
// until OK.
void TfrmExportParameter::btnExportClick() { ui->edExportPath->setText(DefaultPath); }

void TfrmExportParameter::btnEditStatusClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmIOStatus = new TfrmIOStatus(this);
    QApplication::restoreOverrideCursor();
    // exec blocks until the status dialog closes, so the wait cursor has to be gone before it and
    // the global pointer is valid only while it runs.
    frmIOStatus->exec();
    delete frmIOStatus;
    frmIOStatus = nullptr;
}

void TfrmExportParameter::btnOkClick() {
    // Every typed number is checked before anything is written, so the file never holds half
    // of a confirmed change.
    Loading = 0;
    for (int i = 0; i < 8; ++i) {
        QComboBox* box = m_positions[i];
        int position = 0;
        // Unticked fields may hold any text, since they take no part in the order.
        if (m_ticks[i]->isChecked() && !ReadWholeNumber(box->currentText(), &position)) {
            ShowNotWholeNumber(this, box->currentText());
            box->setFocus();
            return;
        }
    }
    int cardNumber = 0;
    if (!ReadWholeNumber(ui->edExportCardNumber->currentText(), &cardNumber)) {
        ShowNotWholeNumber(this, ui->edExportCardNumber->currentText());
        ui->edExportCardNumber->setFocus();
        return;
    }
    // Gaps and duplicates are settled here without a message. Card number at 1, date at 2 and time
    // at 4 give "23", as the order stops at empty slot 3; date and time both at 2 leave only time
    // there.
    BuildExportOrder();
    // Logged after the checks, so a refused number leaves no entry, but before the writes, so a
    // failed save does.
    LogUserEdit(QStringLiteral("ExportParameter"));

    TExportSettings& e = ExportSettings;
    SettingsWrites write(Export);
    const auto writeFlag = [&write](const char* key, QCheckBox* box, uint8_t* value) {
        // The running value changes only once its key has been written, so the live export does
        // not use a flag that failed to save.
        if (write(QLatin1String(key), Settings::flagText(box->isChecked())))
            *value = box->isChecked() ? 1 : 0;
    };
    writeFlag("AutoExport", ui->chkAutoExport, &e.AutoExport);
    writeFlag("ValidExport", ui->chkOnly, &e.ValidExport);
    writeFlag("SubDir", ui->chkSubDir, &e.SubDir);
    writeFlag("DateTimeSpace", ui->chkExportDateTimeSpace, &e.DateTimeSpace);
    writeFlag("Second", ui->chkExportSecond, &e.Second);
    if (write(QStringLiteral("Order"), OrderText))
        e.Order = OrderText;
    // The export writer works with the folder in our form, as start-up reads it.
    QString path;
    if (write.text(QStringLiteral("Path"), ui->edExportPath->text(), &path))
        e.Path = Paths::fromSetting(path);
    write.text(QStringLiteral("Filter"), ui->edFilter->text(), &e.Filter);
    write.text(QStringLiteral("FirstChar"), ui->edFirstChar->currentText(), &e.FirstChar);
    write.text(QStringLiteral("LastChar"), ui->edLastChar->currentText(), &e.LastChar);
    write.text(QStringLiteral("SpaceChar"), ui->edSpaceChar->currentText(), &e.SpaceChar);
    write.text(QStringLiteral("FieldFirstChar"), ui->edFieldFirstChar->currentText(), &e.FieldFirstChar);
    write.text(QStringLiteral("FieldLastChar"), ui->edFieldLastChar->currentText(), &e.FieldLastChar);
    if (write(QStringLiteral("CardNumber"), QString::number(cardNumber)))
        e.CardNumber = cardNumber;
    // After a failure the dialog stays open with the entries as typed, and OK can be pressed
    // again. Keys already written stay in force, even if the user then cancels.
    if (!write.ok()) {
        ShowSettingsNotSaved(this, write.error());
        return;
    }
    accept();
}

// QDialog sends both accept and reject through done, so the closing sound plays for OK and Cancel
// alike.
void TfrmExportParameter::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
