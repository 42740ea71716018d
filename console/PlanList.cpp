// The plan list in the main window: adding, deleting and the floor-plan dialog. The rows are
// written by PlanRows, each operation in one transaction.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/ControllerTable.h"
#include "console/Map.h"
#include "console/PlanObjects.h"
#include "console/PlanRows.h"

#include <QLoggingCategory>
#include <QMessageBox>

// Adds and deletes floor plans and edits a plan's file, name and description. The plan dialog
// works on the shared PlanPicture, so the callers keep its old values first and put them back when
// the database refuses the change. After a successful change the plan list is refilled before a
// plan is loaded or its picture shown.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The plan dialog for the plan picture; true when it was accepted.
bool runMapDialog() {
    // frmMap is valid only while the dialog runs. The answer is read from the global DialogResult,
    // not from exec.
    frmMap = new TfrmMap(PlanPicture);
    frmMap->exec();
    delete frmMap;
    frmMap = nullptr;
    return DialogResult == 1;
}
} // namespace

// The reason goes to the log as well as into the box's details, so it can still be found after the
// box is closed.
void TfrmORVALE::TellPlanFailure(const QString& messageKey, const QString& reason) {
    qCWarning(lcApp) << messageKey << reason;
    PlayErrorSound();
    QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                    GetMessageText(messageKey, CommonLanguageFile), QMessageBox::Ok, this);
    if (!reason.isEmpty())
        box.setDetailedText(reason);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// The dialog is filled through PlanPicture, so the shown plan's fields are emptied for the new one
// and restored if no plan is added.
void TfrmORVALE::btnAddClick() {
    if (!PlanPicture || !NeedsDatabase())
        return;
    ui->btnAdd->setEnabled(false);
    PlayClickSound();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString keptFile = PlanPicture->MapFile, keptName = PlanPicture->MapName,
                  keptDescription = PlanPicture->Description;
    PlanPicture->MapFile.clear();
    // With plan 4 shown, the suggested name ends in #5, the same number the new plan gets below.
    PlanPicture->MapName = FloorPlanText + QStringLiteral(" #") + QString::number(PlanPicture->MapNo + 1);
    PlanPicture->Description.clear();
    const bool accepted = runMapDialog();
    const int newMapNo = PlanPicture->MapNo + 1; // the new plan follows the shown one
    QString error;
    if (accepted) {
        LogUserRun(QStringLiteral("AddFloorPlan"));
        if (PlanRows::AddPlan(newMapNo, PlanPicture->MapName, PlanPicture->MapFile, PlanPicture->Description, &error)) {
            FillFloorPlanList();
            LoadFloorPlan(newMapNo);
            // The old index belonged to the plan shown before.
            SelectedUnitIndex = -1;
        } else {
            // The wait cursor is lifted for the message box and set again afterwards, so that the
            // restore at the end still has its partner.
            QApplication::restoreOverrideCursor();
            TellPlanFailure(QStringLiteral("PlanNotAdded"), error);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    // After a successful add, PlanPicture already holds the new plan, and the kept values would
    // overwrite it. They go back only after a cancel or when an error text was returned.
    if (!accepted || !error.isEmpty()) {
        PlanPicture->MapFile = keptFile;
        PlanPicture->MapName = keptName;
        PlanPicture->Description = keptDescription;
    }
    QApplication::restoreOverrideCursor();
    ui->btnAdd->setEnabled(true);
    ReportDatabaseError();
}

void TfrmORVALE::btnDelClick() {
    if (!PlanPicture || !NeedsDatabase())
        return;
    LogUserRun(QStringLiteral("DelFloorPlan"));
    ui->btnDel->setEnabled(false);
    // Kept in a local because LoadFloorPlan below puts another plan into PlanPicture.
    const int mapNo = PlanPicture->MapNo;
    if (mapNo == 0) {
        PlayErrorSound();
        ui->btnDel->setEnabled(true);
        return;
    }
    PlayClickSound();
    int controllers = 0, links = 0;
    QString error;
    // The counts only choose and fill the question: 3 controllers and 2 links are named in it,
    // while a count of none gives the plain one.
    if (!PlanRows::CountUnits(mapNo, &controllers, &links, &error))
        m_dbError = error;
    // A plan that holds units says so: they go with it.
    const QString question =
        controllers + links > 0
            ? GetMessageText(QStringLiteral("DeleteMapWithUnits"), CommonLanguageFile).arg(controllers).arg(links)
            : GetMessageText(QStringLiteral("DeleteMap"), CommonLanguageFile);
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowModality(Qt::ApplicationModal);
    if (box.exec() == QMessageBox::Yes) {
        WaitCursor wait;
        if (PlanRows::DeletePlan(mapNo, &error)) {
            // The IDs are released only once the plan is really deleted; after a failure its
            // controllers still need them.
            ReleasePlanControllerIDs(mapNo);
            FillFloorPlanList();
            LoadFloorPlan(1);
        } else {
            TellPlanFailure(QStringLiteral("PlanNotDeleted"), error);
        }
    }
    ui->btnDel->setEnabled(true);
    ReportDatabaseError();
}

// Reached from the button and, in edit mode, by a double click on the plan. Plan number 0 is
// turned away before the dialog opens.
void TfrmORVALE::btnMapClick() {
    if (!PlanPicture || PlanPicture->MapNo == 0 || !NeedsDatabase())
        return;
    ui->btnMap->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString keptFile = PlanPicture->MapFile, keptName = PlanPicture->MapName,
                  keptDescription = PlanPicture->Description;
    if (runMapDialog()) {
        LogUserRun(QStringLiteral("EditFloorPlan"));
        QString error;
        // The row is written as soon as the dialog is accepted, in edit mode too, without waiting
        // for the Save button.
        if (PlanRows::RewritePlanRow(PlanPicture->MapNo, PlanPicture->MapName, PlanPicture->MapFile,
                                     PlanPicture->Description, &error)) {
            FillFloorPlanList();
            ShowFloorPlanPicture();
            if (EditMode == 1)
                SetEditLook(true); // the list's refill must not free the plan buttons while editing
        } else {
            // The dialog's values are in PlanPicture but not in the database, so the old ones
            // return to keep both the same.
            PlanPicture->MapFile = keptFile;
            PlanPicture->MapName = keptName;
            PlanPicture->Description = keptDescription;
            QApplication::restoreOverrideCursor();
            TellPlanFailure(QStringLiteral("PlanNotSaved"), error);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    QApplication::restoreOverrideCursor();
    // In edit mode the plan buttons stay off.
    ui->btnMap->setEnabled(EditMode == 0 && m_designRight);
    ReportDatabaseError();
}
