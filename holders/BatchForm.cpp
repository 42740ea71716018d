/*
 * Carries the batch forms through one life cycle: the constructor sets window behaviour, the form
 * wires its widgets with bind, and the first show loads texts and selection. An action then runs
 * between beginAction and endAction, which lock the controls and hold both the form's own running
 * flag and the program-wide one. Closing is refused while the form's flag is set. The open flag is
 * raised at the end of the first show and dropped on close or destruction.
 */
#include "holders/BatchForm.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/BatchSelection.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

int BatchOperationsOpen = 0;
int BatchDelHoldersOpen = 0;
int BatchDeptSetOpen = 0;
int BatchCardGroupSetOpen = 0;
int MultiDeviceSelectOpen = 0;
bool BatchTransferRunning = false;
void (*BatchHolderListChanged)() = nullptr;

TBatchForm::TBatchForm(QWidget* owner, int* openFlag) : QDialog(owner), m_openFlag(openFlag) {
    // A window of its own beside the modal batch menu, freed when it closes.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

// Also covers a form destroyed with its parent, where no close event would clear the flag.
TBatchForm::~TBatchForm() {
    if (m_openFlag)
        *m_openFlag = 0;
}

void TBatchForm::bind(BatchSelection* selection, QPushButton* action, QPushButton* cancel, QProgressBar* progress) {
    m_selection = selection;
    m_action = action;
    m_cancel = cancel;
    m_progress = progress;
    m_progress->setRange(0, 100);
    connect(m_cancel, &QPushButton::clicked, this, &TBatchForm::btnCancelClick);
}

// Needs bind first, because it writes to m_action. Bit 2 is the edit right: a right of 3 enables
// the button, a right of 1 leaves it disabled.
void TBatchForm::checkRight() {
    CurrentUserRight = CheckUserRight(QStringLiteral("CardHolder"));
    m_mayEdit = (CurrentUserRight & 2) != 0;
    m_action->setEnabled(m_mayEdit);
}

void TBatchForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come more than once; loading again would rebuild the selection trees and
    // drop the nodes already picked.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TBatchForm::FormShow() {
    beforeShow();
    BatchSelection::Texts texts;
    // This one text lives in another form's section, so that section is read and closed before the
    // form's own language is opened.
    OpenLanguageSection(QStringLiteral("frmCardHolder"), MainLanguageFile);
    texts.allDepartments = GetLanguageText(QStringLiteral("AllDept"));
    CloseLanguage();
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    texts.holderBranch = GetLanguageText(QStringLiteral("Holder"));
    texts.departmentBranch = GetLanguageText(QStringLiteral("Department"));
    texts.cardNoTitle = GetLanguageText(QStringLiteral("CardNo"));
    texts.holderTitle = GetLanguageText(QStringLiteral("Holder"));
    CloseLanguage();
    QString error;
    if (!m_selection->load(texts, &error))
        qCWarning(lcHolders) << "batch selection not loaded:" << error;
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
    *m_openFlag = 1;
}

void TBatchForm::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    QCoreApplication::processEvents();
    *m_openFlag = 0;
    event->accept(); // QDialog's own handler would go back through reject()
}

// Escape arrives here; going through close() keeps it on the same path as the cancel button, so
// closeEvent resets the flag.
void TBatchForm::reject() {
    if (!m_running)
        close();
}

bool TBatchForm::beginAction() {
    // The first flag covers this form, the second another batch form that is still working. Every
    // true result must be paired with endAction, or all batch actions stay blocked.
    if (m_running || BatchTransferRunning) {
        PlayErrorSound();
        return false;
    }
    m_running = BatchTransferRunning = true;
    m_action->setEnabled(false);
    m_cancel->setEnabled(false);
    m_selection->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void TBatchForm::endAction() {
    QApplication::restoreOverrideCursor();
    m_running = BatchTransferRunning = false;
    // Goes back to the stored right rather than to plain true, so a user without the edit right
    // does not gain the button.
    m_action->setEnabled(m_mayEdit);
    m_cancel->setEnabled(true);
    m_selection->setEnabled(true);
}

void TBatchForm::setProgress(int position, int maximum) {
    // A maximum of 0 would turn the bar into a busy indicator, so at least 1 is used; position 7
    // of 5 is shown as 5.
    m_progress->setMaximum(std::max(1, maximum));
    m_progress->setValue(std::clamp(position, 0, std::max(1, maximum)));
}

void TBatchForm::actionDone() {
    PlayClickSound();
    if (BatchHolderListChanged)
        BatchHolderListChanged();
}

void TBatchForm::showMessage(const QString& key, const QString& detail, bool error) {
    QString text = GetMessageText(key, CommonLanguageFile);
    // A key without a translation is shown itself, so the box is never blank.
    if (text.isEmpty())
        text = key;
    if (!detail.isEmpty())
        text += QStringLiteral("\n") + detail;
    if (error)
        PlayErrorSound();
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, windowTitle(), text, QMessageBox::Ok,
                    this);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
