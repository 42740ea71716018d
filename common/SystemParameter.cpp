/*
 * Loads the [System] settings into a dialog and writes them back when OK is pressed. FormShow runs
 * on every show event: it reads the operator's right, which decides whether OK is enabled, then
 * fills the texts and flags from the settings file. Picked colours wait in m_editColour and
 * m_viewColour until btnOkClick stores them. btnOkClick checks the two numbers, writes key by key
 * through one SettingsWrites object, and closes the dialog only when that object reports no
 * failure.
 */
#include "ui_SystemParameter.h"

#include "common/SystemParameter.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SettingsDialog.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "common/UserLog.h"
#include "platform/SecretSeal.h"

#include <QApplication>
#include <QColorDialog>

TfrmSystemParameter* frmSystemParameter = nullptr;

namespace {

const QString System = QStringLiteral("System");
// Stands in for a stored password in the edit; the password itself is never put there.
const QString PassStandIn = QStringLiteral("********");

// Packs a colour with red in the low byte, the reverse of QRgb's order: red 255, green 128, blue 0
// gives 0x000080FF. Alpha is dropped.
uint32_t fromQColor(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

QString text(const char* key, const char* def, int limit) {
    return Settings::readText(System, QLatin1String(key), QLatin1String(def), limit);
}

bool flag(const char* key, const char* def) { return Settings::readFlag(System, QLatin1String(key), QLatin1String(def)); }

} // namespace

TfrmSystemParameter::TfrmSystemParameter(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmSystemParameter) {
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmSystemParameter::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnEditColor, &QPushButton::clicked, this, &TfrmSystemParameter::btnEditColorClick);
    connect(ui->btnViewColor, &QPushButton::clicked, this, &TfrmSystemParameter::btnViewColorClick);
}

TfrmSystemParameter::~TfrmSystemParameter() { delete ui; }

void TfrmSystemParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Slot and paint change together here, so that the value btnOkClick saves is the colour the
// operator sees in the box.
void TfrmSystemParameter::setBoxColour(QWidget* box, uint32_t* slot, uint32_t colour) {
    *slot = colour;
    PaintControl(box, colour);
}

void TfrmSystemParameter::FormShow() {
    // Besides reading the right, this call records the opening of the dialog in the operator log.
    // Bit 2 of the value enables OK: 3 does, 1 does not. A right that cannot be read comes back as
    // 0, so OK stays disabled.
    CurrentUserRight = CheckUserRight(QStringLiteral("SystemParameter"));
    ui->btnOk->setEnabled((CurrentUserRight & 2) != 0);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();

    // Unlike the texts below, the colours start from the running values. They are copies:
    // EditColor and ViewColor stay as they are until btnOkClick has written the keys.
    setBoxColour(ui->edEditColor, &m_editColour, EditColor);
    setBoxColour(ui->edViewColor, &m_viewColour, ViewColor);
    for (QLineEdit* box : {ui->edReport, ui->edTitle, ui->edFactoryName, ui->edFactoryTel, ui->edUserId, ui->edPass,
                           ui->edDeleteMonth, ui->edDisplayNumber})
        PaintControl(box, EditColor);

    // From the file, not from the running values.
    ui->edReport->setText(text("ReportTitle", "KELMA", 79));
    ui->edTitle->setText(text("SystemTitle", "KELMA Management System", 79));
    ui->edFactoryName->setText(text("FactoryName", "X X X CO.,LTD", 79));
    ui->edFactoryTel->setText(text("FactoryTel", "", 79));
    ui->edUserId->setText(text("AutoLoginId", "", 19));
    // Kept exactly as the file holds it, because btnOkClick must later tell a sealed value from a
    // plain one.
    m_storedPass = Settings::readText(System, QStringLiteral("AutoLoginPass"), QString(), 0);
    ui->edPass->setText(m_storedPass.isEmpty() ? QString() : PassStandIn);
    ui->edPass->setModified(false);
    ui->chkAutoLogin->setChecked(flag("AutoLogin", "1"));
    ui->edDeleteMonth->setText(text("DeleteMonth", "12", 9));
    ui->chkAutoDelete->setChecked(flag("AutoDelete", "1"));
    ui->chkSound->setChecked(flag("SystemSound", "1"));
    ui->chkTimeout->setChecked(flag("TimeOutLogEnabled", "1"));
    ui->chkCardGroupDisable->setChecked(flag("CardGroupDisable", "0"));
    ui->chkAdjustHour->setChecked(flag("AdjustHour", "1"));
    ui->edDisplayNumber->setText(text("DisplayNumber", "30", 9));
    PlayOpenSound();
    // Takes off one override cursor, such as a wait cursor set before the dialog was opened; does
    // nothing when none is set.
    QApplication::restoreOverrideCursor();
}

// Runs the colour dialog modally, starting at the slot's present colour. On cancel or an invalid
// choice the slot and the box are left untouched and false is returned.
bool TfrmSystemParameter::pickColour(QWidget* box, uint32_t* slot) {
    QColorDialog cdlgTitle(Settings::toQColor(*slot), this);
    cdlgTitle.setObjectName(QStringLiteral("cdlgTitle"));
    if (cdlgTitle.exec() != QDialog::Accepted || !cdlgTitle.selectedColor().isValid())
        return false;
    setBoxColour(box, slot, fromQColor(cdlgTitle.selectedColor()));
    return true;
}

void TfrmSystemParameter::btnEditColorClick() { pickColour(ui->edEditColor, &m_editColour); }

void TfrmSystemParameter::btnViewColorClick() { pickColour(ui->edViewColor, &m_viewColour); }

void TfrmSystemParameter::btnOkClick() {
    // Both numbers are checked before anything is written, so a typing slip leaves the file whole.
    int deleteMonth = 0;
    int displayNumber = 0;
    if (!ReadWholeNumber(ui->edDeleteMonth->text(), &deleteMonth)) {
        ShowNotWholeNumber(this, ui->edDeleteMonth->text());
        ui->edDeleteMonth->setFocus();
        return;
    }
    if (!ReadWholeNumber(ui->edDisplayNumber->text(), &displayNumber)) {
        ShowNotWholeNumber(this, ui->edDisplayNumber->text());
        ui->edDisplayNumber->setFocus();
        return;
    }
    // Logged before the first write, so an attempt whose writes then fail is on record too.
    LogUserEdit(QStringLiteral("SystemParameter"));

    // Each running value follows its key only once the key is in the file.
    SettingsWrites write(System);
    if (write(QStringLiteral("EditColor"), Settings::colourText(m_editColour)))
        EditColor = m_editColour;
    if (write(QStringLiteral("ViewColor"), Settings::colourText(m_viewColour)))
        ViewColor = m_viewColour;
    write.text(QStringLiteral("ReportTitle"), ui->edReport->text(), &ReportTitle);
    write.text(QStringLiteral("SystemTitle"), ui->edTitle->text(), &SystemTitle);
    // The two factory texts have no running value to update here; FormShow reads them from the
    // file again.
    write(QStringLiteral("FactoryName"), ui->edFactoryName->text());
    write(QStringLiteral("FactoryTel"), ui->edFactoryTel->text());
    // The password is touched only while all writes so far have succeeded. WriteAutoLoginPass does
    // not go through the write object, so its error is handed over with write.fail; otherwise the
    // check at the end would miss it.
    if (write.ok()) {
        QString error;
        // Clearing the edit counts as a modification, so an empty text is passed on as the new
        // password. An untouched edit leaves a sealed value alone.
        if (ui->edPass->isModified()) {
            if (!Settings::WriteAutoLoginPass(ui->edPass->text(), &error))
                write.fail(error);
        } else if (!m_storedPass.isEmpty() && !SecretSeal::isSealed(m_storedPass)) {
            // A plain value from an older installation is sealed now.
            if (!Settings::WriteAutoLoginPass(TextWidth::cut(m_storedPass, 49), &error))
                write.fail(error);
        }
    }
    write(QStringLiteral("AutoLoginId"), ui->edUserId->text());
    write(QStringLiteral("AutoLogin"), Settings::flagText(ui->chkAutoLogin->isChecked()));
    if (write(QStringLiteral("DeleteMonth"), QString::number(deleteMonth)))
        DeleteMonth = deleteMonth;
    if (write(QStringLiteral("AutoDelete"), Settings::flagText(ui->chkAutoDelete->isChecked())))
        AutoDelete = ui->chkAutoDelete->isChecked() ? 1 : 0;
    if (write(QStringLiteral("SystemSound"), Settings::flagText(ui->chkSound->isChecked())))
        SystemSound = ui->chkSound->isChecked() ? 1 : 0;
    if (write(QStringLiteral("TimeOutLogEnabled"), Settings::flagText(ui->chkTimeout->isChecked())))
        TimeOutLogEnabled = ui->chkTimeout->isChecked() ? 1 : 0;
    if (write(QStringLiteral("AdjustHour"), Settings::flagText(ui->chkAdjustHour->isChecked())))
        AdjustHour = ui->chkAdjustHour->isChecked() ? 1 : 0;
    write(QStringLiteral("CardGroupDisable"), Settings::flagText(ui->chkCardGroupDisable->isChecked()));
    if (write(QStringLiteral("DisplayNumber"), QString::number(displayNumber)))
        DisplayNumber = displayNumber;
    // After a failure the dialog stays open with its entries, so OK can be pressed again. Running
    // values already taken over from successful writes are not put back.
    if (!write.ok()) {
        ShowSettingsNotSaved(this, write.error());
        return;
    }
    accept();
}

// Accept, reject and closing the window all end in done, so the closing sound is played from this
// one place.
void TfrmSystemParameter::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
