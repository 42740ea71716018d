// The floor-plan designer in the main window: edit mode and plan saving. The work itself is done
// by the plain classes of the plan (PlanSave, PlanObjects); this file ties them to the window.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/PlanObjects.h"
#include "console/PlanSave.h"

#include <QLoggingCategory>
#include <QMessageBox>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void tell(QWidget* owner, const QString& key, const QString& detail = QString()) {
    PlayErrorSound();
    QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                    GetMessageText(key, CommonLanguageFile), QMessageBox::Ok, owner);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
} // namespace

void TfrmORVALE::ConnectDesigner() {
    connect(ui->btnEditSave, &QPushButton::clicked, this, &TfrmORVALE::btnEditSaveClick);
}

void TfrmORVALE::SetEditLook(bool editing) {
    ui->btnEditSave->setText(editing ? SaveCaption : EditCaption);
    for (QWidget* w : {static_cast<QWidget*>(ui->btnPrev), static_cast<QWidget*>(ui->btnNext),
                       static_cast<QWidget*>(ui->btnPrevMap), static_cast<QWidget*>(ui->btnNextMap),
                       static_cast<QWidget*>(ui->btnAdd), static_cast<QWidget*>(ui->btnDel),
                       static_cast<QWidget*>(ui->btnMap), static_cast<QWidget*>(ui->cmbFloorPlan),
                       static_cast<QWidget*>(ui->cmbMap)})
        w->setEnabled(!editing);
    ui->pnUnit->setVisible(editing);
    for (QMenu* menu : {ui->mnuFile, ui->mnuSystem, ui->mnuReport})
        menu->menuAction()->setVisible(!editing);
    // The Database menu belongs to run mode; design mode keeps it hidden.
    ui->mnuDatabase->menuAction()->setVisible(!editing && RunMode == 1);
    EditMode = editing ? 1 : 0;
}

void TfrmORVALE::btnEditSaveClick() {
    if (!PlanPicture || !NeedsDatabase())
        return;
    ui->btnEditSave->setEnabled(false);
    PlayClickSound();
    {
        WaitCursor wait;
        if (EditMode == 0) {
            LogUserRun(QStringLiteral("EditFloorPlan"));
            QString error;
            if (!PlanSave::Fingerprint(PlanPicture->MapNo, &m_planFingerprint, &error))
                m_dbError = error;
            SetEditLook(true);
        } else if (SaveShownPlan(true)) {
            SetEditLook(false);
        }
    }
    ui->btnEditSave->setEnabled(true);
    ReportDatabaseError();
}

bool TfrmORVALE::SaveShownPlan(bool withMapRow) {
    TMapRecord map;
    map.MapNo = PlanPicture->MapNo;
    map.MapName = PlanPicture->MapName;
    map.MapFile = PlanPicture->MapFile;
    map.Description = PlanPicture->Description;
    QList<PlanSave::Unit> units;
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        if (auto* c = qobject_cast<TControllerUnit*>(w)) {
            TControllerRecord r = *c;
            r.ShowLeft = c->x(); // plan coordinates: the units sit on the plan picture
            r.ShowTop = c->y();
            units << r;
        } else if (auto* l = qobject_cast<LinkUnit*>(w)) {
            TLinkRecord r = *l;
            r.ShowLeft = l->x();
            r.ShowTop = l->y();
            r.ShowWidth = l->width();
            r.ShowHeight = l->height();
            units << r;
        }
    }
    const PlanSave::Outcome out = PlanSave::Save(map, &units, withMapRow, &m_planFingerprint);
    switch (out.failure) {
    case PlanSave::Failure::None:
        break;
    case PlanSave::Failure::NoFreeID:
        tell(this, QStringLiteral("NoFreeControllerID"));
        return false;
    case PlanSave::Failure::ChangedElsewhere:
        tell(this, QStringLiteral("PlanChangedElsewhere"));
        // What is stored now is shown; the edits of this station cannot be written over it.
        SetEditLook(false);
        LoadFloorPlan(PlanPicture->MapNo > 0 ? PlanPicture->MapNo : 1);
        return false;
    case PlanSave::Failure::Database:
        qCWarning(lcApp) << "plan" << map.MapNo << "not saved:" << out.error;
        tell(this, QStringLiteral("PlanNotSaved"), out.error);
        return false;
    }
    m_planFingerprint = out.fingerprint;
    ui->lblUnitText->hide();
    SelectedUnitIndex = -1;
    ControllerUnitCount = 0;
    LinkUnitCount = 0;
    for (int i = 0; i < units.size() && i < PlanPicture->Units.size(); ++i) {
        QWidget* w = PlanPicture->Units[i];
        if (auto* c = qobject_cast<TControllerUnit*>(w)) {
            const auto& r = std::get<TControllerRecord>(units[i]);
            c->ControllerID = r.ControllerID;
            c->ControllerNo = r.ControllerNo;
            c->UnitIndex = r.UnitIndex;
            ++ControllerUnitCount;
        } else if (auto* l = qobject_cast<LinkUnit*>(w)) {
            const auto& r = std::get<TLinkRecord>(units[i]);
            l->LinkNo = r.LinkNo;
            l->UnitIndex = r.UnitIndex;
            ++LinkUnitCount;
        }
    }
    FillUnitGrid();
    return true;
}
