/*
 * Opens the batch forms from one modal menu and keeps the menu in place until they are gone. Each
 * button goes through showBatchForm, which creates the form as a child of the menu, hands it the
 * engine and brings it to the front. Whether a form is open is judged from the global flags and
 * pointers together, and each way of closing the menu asks that same question first.
 */
#include "ui_BatchOperations.h"

#include "holders/BatchOperations.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/BatchCardGroupSet.h"
#include "holders/BatchDelHolders.h"
#include "holders/BatchDeptSet.h"

#include <QApplication>
#include <QCloseEvent>

TfrmBatchOperations* frmBatchOperations = nullptr;

namespace {
// Shows the batch form, creating it first when it is not open; an open one comes to the front.
template <typename Form> void showBatchForm(Form*& global, int openFlag, QWidget* menu, EngineLink* engine) {
    // After closing, the flag is already 0 while the old object may still await deletion, so the
    // pointer alone would bring back a dying form.
    if (openFlag == 0 || !global) {
        global = new Form(menu); // a child of the modal menu, so that it takes input beside it
        // Set before show, so the engine is in place before the user can start an action.
        global->setEngine(engine);
    }
    global->show();
    global->raise();
    global->activateWindow();
}
} // namespace

TfrmBatchOperations::TfrmBatchOperations(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmBatchOperations) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    connect(ui->btnBatchDelHolder, &QPushButton::clicked, this, &TfrmBatchOperations::btnBatchDelHolderClick);
    connect(ui->btnBatchSwitchDept, &QPushButton::clicked, this, &TfrmBatchOperations::btnBatchSwitchDeptClick);
    connect(ui->btnBatchCardGroup, &QPushButton::clicked, this, &TfrmBatchOperations::btnBatchCardGroupClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmBatchOperations::btnCloseClick);
}

TfrmBatchOperations::~TfrmBatchOperations() {
    delete ui;
}

// The flags drop when a form closes, the pointers only when it is destroyed; testing both keeps
// the menu, their parent, until the forms are really gone.
bool TfrmBatchOperations::anyBatchFormOpen() {
    return BatchDelHoldersOpen != 0 || BatchDeptSetOpen != 0 || BatchCardGroupSetOpen != 0 || frmBatchDelHolders ||
           frmBatchDeptSet || frmBatchCardGroupSet;
}

// Runs on every show, so a menu that is reused picks up the current language and sets its open
// flag again.
void TfrmBatchOperations::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmBatchOperations::FormShow() {
    // Recorded in the operator log; the menu itself is not restricted by it.
    CurrentUserRight = CheckUserRight(QStringLiteral("Department"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
    BatchOperationsOpen = 1;
}

void TfrmBatchOperations::btnBatchDelHolderClick() {
    showBatchForm(frmBatchDelHolders, BatchDelHoldersOpen, this, m_engine);
}

void TfrmBatchOperations::btnBatchSwitchDeptClick() {
    showBatchForm(frmBatchDeptSet, BatchDeptSetOpen, this, m_engine);
}

void TfrmBatchOperations::btnBatchCardGroupClick() {
    showBatchForm(frmBatchCardGroupSet, BatchCardGroupSetOpen, this, m_engine);
}

void TfrmBatchOperations::btnCloseClick() {
    if (anyBatchFormOpen()) {
        PlayErrorSound();
        return;
    }
    // The hook is null until someone installs it.
    if (BatchHolderListChanged)
        BatchHolderListChanged();
    close();
}

void TfrmBatchOperations::closeEvent(QCloseEvent* event) {
    // Closing now would take the parent window away from an open batch form.
    if (anyBatchFormOpen()) {
        event->ignore();
        return;
    }
    PlayCloseSound();
    BatchOperationsOpen = 0;
    QDialog::closeEvent(event);
}

// Escape comes through here instead of the close button, so the same check is repeated.
void TfrmBatchOperations::reject() {
    if (!anyBatchFormOpen())
        QDialog::reject();
}
