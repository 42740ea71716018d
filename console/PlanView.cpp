// The shown floor plan in the main window: loading a plan with its controller icons and link
// rectangles, the plan lists, the unit grid, the mode looks and the run-mode presses.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/ConsoleEngine.h"
#include "console/PlanObjects.h"
#include "console/PlanStore.h"
#include "console/GridCell.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
// QComboBox drops its selection when given an index outside the list; this helper leaves the
// selection as it is instead.
void selectItem(QComboBox* list, int index) {
    if (index >= 0 && index < list->count())
        list->setCurrentIndex(index);
}

} // namespace

// Builds the picture widget that carries the units. Further calls do nothing, and LoadFloorPlan
// does nothing until this has run.
void TfrmORVALE::CreatePlanObject() {
    if (PlanPicture)
        return;
    PlanPicture = new UnitDesign;
    PlanPicture->MapNo = 0;
    ui->sclBase->setWidget(PlanPicture); // units sit on the picture: plan coordinates, whatever the scrolling
    PlanPicture->move(0, 0);
    // As a child of the picture the label shares the units' coordinates and scrolls with them, so
    // ShowUnitLabel can place it straight from a unit's x and y.
    ui->lblUnitText->setParent(PlanPicture);
    ui->lblUnitText->hide();
    connect(PlanPicture, &UnitDesign::mousePressed, this, &TfrmORVALE::PlanMouseDown);
    connect(PlanPicture, &UnitDesign::doubleClicked, this, &TfrmORVALE::PlanDblClick);
}

// The loading methods only store a failure in m_dbError; their callers come here once the load is
// over, so no message box opens in the middle of it. Only the latest reason is kept.
void TfrmORVALE::ReportDatabaseError() {
    if (m_dbError.isEmpty())
        return;
    qCWarning(lcApp) << "database read failed:" << m_dbError;
    // Cleared before the box opens: exec runs its own event loop, and a call from there would
    // otherwise report the same failure again.
    m_dbError.clear();
    PlayErrorSound();
    QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                    GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile), QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// May be entered again from the events that LoadPlanOnce handles. Such a nested call only notes
// its plan and returns, so its caller goes on before that plan is shown. If 3 and then 5 are asked
// for while plan 2 loads, 5 follows 2 and 3 is never loaded.
void TfrmORVALE::LoadFloorPlan(int mapNo) {
    if (!PlanPicture)
        return;
    if (m_loading) {
        // A load is handing out messages between rows: the newest request runs after it, so
        // that no unit is freed while the load creating it still works on it.
        m_pendingLoad = mapNo;
        return;
    }
    m_loading = true;
    for (;;) {
        LoadPlanOnce(mapNo);
        if (m_pendingLoad == 0)
            break;
        // Empties the slot before the next round, so that a request made during that round is
        // noticed. 0 stands for no request, as plans count from 1.
        mapNo = std::exchange(m_pendingLoad, 0);
    }
    m_loading = false;
}

// Reads all rows before it touches the shown units, then rebuilds the picture from them. A failed
// read is noted in m_dbError and whatever could be read is still shown. Plan n is taken to sit at
// index n - 1 of both lists, which needs plans numbered from 1 without gaps.
void TfrmORVALE::LoadPlanOnce(int mapNo) {
    selectItem(ui->cmbFloorPlan, mapNo - 1);
    selectItem(ui->cmbMap, mapNo - 1);
    const bool design = RunMode == 0;
    PlanStore::PlanContent plan;
    QString error;
    if (!PlanStore::ReadPlan(mapNo, design, &plan, &error))
        m_dbError = error;

    // Frees the old icons and rectangles, so the selection pointers must be reset before any event
    // is handled.
    PlanPicture->ClearUnits();
    SelectedController = nullptr;
    SelectedLink = nullptr;
    SelectedUnitIndex = -1;
    ui->lblUnitText->hide();
    ControllerUnitCount = 0;
    LinkUnitCount = 0;
    // Without a MapData row the picture is hidden with MapNo 0, and planLoaded is not sent.
    if (!plan.found) {
        PlanPicture->MapNo = 0;
        PlanPicture->hide();
        return;
    }
    const TMapRecord& map = plan.map;
    selectItem(ui->cmbFloorPlan, mapNo - 1);
    PlanPicture->MapNo = map.MapNo;
    PlanPicture->MapFile = map.MapFile;
    PlanPicture->MapName = map.MapName;
    PlanPicture->Description = map.Description;
    // A picture that cannot be loaded does not stop the load: the units are still placed. An empty
    // file name is an ordinary case and is not logged.
    if (!PlanPicture->LoadPicture(map.MapFile) && !map.MapFile.isEmpty())
        qCInfo(lcApp) << "plan" << mapNo << "shown without its picture:" << map.MapFile;
    PlanPicture->show();

    const QPixmap icon = design ? ui->imgAddController->pixmap() : ui->imgDoorClose->pixmap();
    for (const TControllerRecord& record : std::as_const(plan.controllers)) {
        auto* unit = new TControllerUnit(PlanPicture);
        // The cast assigns only the record part of the icon and leaves its widget part alone.
        static_cast<TControllerRecord&>(*unit) = record;
        unit->MapNo = PlanPicture->MapNo;
        unit->setProperty("Tag", 0);
        unit->RecordState = 0;
        unit->setPixmap(icon);
        unit->adjustSize();
        unit->move(record.ShowLeft, record.ShowTop);
        unit->setToolTip(record.Description);
        ConnectUnit(unit);
        PlanPicture->Units.append(unit);
        unit->show();
        ++ControllerUnitCount;
        // Lets the window repaint and take input between rows. Units already connected can be
        // pressed here, and a plan or mode change made here queues its load in LoadFloorPlan.
        // design was read once at the start, so the units of one round all get the same look.
        QCoreApplication::processEvents();
    }

    for (const TLinkRecord& record : std::as_const(plan.links)) {
        auto* unit = new LinkUnit(PlanPicture);
        static_cast<TLinkRecord&>(*unit) = record;
        unit->MapNo = PlanPicture->MapNo;
        // A stored negative size becomes 0: a width of -20 gives an empty rectangle.
        unit->setGeometry(record.ShowLeft, record.ShowTop, std::max(0, record.ShowWidth),
                          std::max(0, record.ShowHeight));
        unit->setDesignLook(design);
        // Judged by the length of the plan list, so that list must be filled before a plan is
        // loaded. With 4 plans, links to 0 or 5 lead nowhere.
        unit->setLeadsNowhere(PlanStore::LeadsNowhere(record.LinkMapNo, ui->cmbFloorPlan->count()));
        if (!design && unit->leadsNowhere())
            unit->setCursor(Qt::ArrowCursor);
        unit->setToolTip(record.Description);
        ConnectUnit(unit);
        PlanPicture->Units.append(unit);
        unit->show();
        ++LinkUnitCount;
        QCoreApplication::processEvents();
    }
    PlanPicture->FitToContents();
    ArrangeUnitLayers();
    FillUnitGrid();
    // Sent last, when units, layers and grid are complete, so that receivers find the finished
    // plan.
    emit planLoaded(PlanPicture->MapNo);
}

// Both lists get the same items in the same order, so an index from one is valid in the other. If
// the read fails, plans stays empty, the three buttons go off and the reason waits for
// ReportDatabaseError.
void TfrmORVALE::FillFloorPlanList() {
    ui->cmbFloorPlan->clear();
    ui->cmbMap->clear();
    QList<QPair<int, QString>> plans;
    QString error;
    if (!PlanStore::ReadPlanList(&plans, &error))
        m_dbError = error;
    const bool any = !plans.isEmpty();
    // The plan buttons edit plans: they need plans to work on and the right to change them.
    for (QWidget* w : {static_cast<QWidget*>(ui->btnDel), static_cast<QWidget*>(ui->btnMap),
                       static_cast<QWidget*>(ui->btnEditSave)})
        w->setEnabled(any && m_designRight);
    for (const auto& [no, name] : std::as_const(plans)) {
        const QString item = PlanStore::PlanListItem(no, name);
        ui->cmbFloorPlan->addItem(item);
        ui->cmbMap->addItem(item);
        QCoreApplication::processEvents();
    }
    if (any) {
        ui->cmbFloorPlan->setCurrentIndex(0);
        ui->cmbMap->setCurrentIndex(0);
    }
}

// Puts the lists and the picture back to the plan held in PlanPicture without reading the database
// or touching its units.
void TfrmORVALE::ShowFloorPlanPicture() {
    if (!PlanPicture)
        return;
    if (ui->cmbFloorPlan->count() >= PlanPicture->MapNo && PlanPicture->MapNo > 0) {
        ui->cmbFloorPlan->setCurrentIndex(PlanPicture->MapNo - 1);
        selectItem(ui->cmbMap, PlanPicture->MapNo - 1);
    }
    // Names under 5 characters count as no picture: "a.bmp" has 5 and is loaded, ".bmp" has 4 and
    // clears the picture.
    if (PlanPicture->MapFile.size() >= 5)
        PlanPicture->LoadPicture(PlanPicture->MapFile);
    else
        PlanPicture->ClearPicture();
}

// Each raise puts a widget on top of its siblings, so the order here is the stacking order: a
// later unit covers an earlier one, after a load the links lie above the controllers, and the
// label ends on top of them all.
void TfrmORVALE::ArrangeUnitLayers() {
    if (!PlanPicture)
        return;
    PlanPicture->raise();
    for (QWidget* unit : std::as_const(PlanPicture->Units))
        unit->raise();
    ui->lblUnitText->raise();
}

// Grid row i + 1 shows unit i of the list, and row 0 is never written here. Five units therefore
// need 6 rows; an empty plan keeps one blank row under row 0. In run mode the grid is left alone.
void TfrmORVALE::FillUnitGrid() {
    if (RunMode == 1 || !PlanPicture)
        return;
    QTableWidget* grid = ui->grdUnit;
    const QList<QWidget*>& units = PlanPicture->Units;
    if (units.isEmpty()) {
        grid->setRowCount(2);
        for (int c = 0; c < 4; ++c)
            SetGridCell(grid, 1, c, QString());
        return;
    }
    grid->setRowCount(int(units.size()) + 1);
    for (int i = 0; i < units.size(); ++i) {
        const int row = i + 1;
        if (auto* c = qobject_cast<TControllerUnit*>(units[i])) {
            SetGridCell(grid, row, 0, ControllerText);
            SetGridCell(grid, row, 1, c->ControllerName.trimmed());
        } else if (auto* l = qobject_cast<LinkUnit*>(units[i])) {
            SetGridCell(grid, row, 0, LinkText);
            SetGridCell(grid, row, 1, l->LinkName.trimmed());
        }
        // The position comes from the widget, not from ShowLeft and ShowTop of the record, so it
        // is where the unit stands on the picture now.
        SetGridCell(grid, row, 2, QString::number(units[i]->x()));
        SetGridCell(grid, row, 3, QString::number(units[i]->y()));
    }
}

void TfrmORVALE::ShowUnitLabel(QWidget* unit) {
    QLabel* label = ui->lblUnitText;
    if (auto* c = qobject_cast<TControllerUnit*>(unit)) {
        label->setText(c->ControllerName);
        label->adjustSize();
        // Centres the text roughly by counting 4 pixels for half a character: an icon at x = 100
        // with a name of 6 characters puts the label at 100 - 24 + 8 = 84.
        label->move(c->x() - 4 * int(c->ControllerName.size()) + 8, c->y() - 15);
    } else if (auto* l = qobject_cast<LinkUnit*>(unit)) {
        label->setText(l->LinkName);
        label->adjustSize();
        // Here the middle of the rectangle is the base: x = 100, width 60 and 5 characters give
        // 100 + 30 - 20 = 110.
        label->move(l->x() + l->width() / 2 - 4 * int(l->LinkName.size()), l->y() - 15);
    } else {
        return;
    }
    label->raise();
    label->show();
}

// The signals do not say which unit sent them, so each lambda carries its unit along. Qt drops the
// connections when the unit is destroyed, so the captured pointer is not used after that. Links
// get no double-click handler.
void TfrmORVALE::ConnectUnit(QWidget* unit) {
    if (auto* c = qobject_cast<TControllerUnit*>(unit)) {
        connect(c, &TControllerUnit::mousePressed, this,
                [this, c](Qt::MouseButton button, QPoint pos) { UnitMouseDown(c, button, pos); });
        connect(c, &TControllerUnit::mouseMoved, this, [this, c](QPoint pos) { UnitMouseMove(c, pos); });
        connect(c, &TControllerUnit::mouseReleased, this, [this, c](Qt::MouseButton) { UnitMouseUp(c); });
        connect(c, &TControllerUnit::doubleClicked, this, [this, c] { UnitDblClick(c); });
    } else if (auto* l = qobject_cast<LinkUnit*>(unit)) {
        connect(l, &LinkUnit::mousePressed, this,
                [this, l](Qt::MouseButton button, QPoint pos) { UnitMouseDown(l, button, pos); });
        connect(l, &LinkUnit::mouseMoved, this, [this, l](QPoint pos) { UnitMouseMove(l, pos); });
        connect(l, &LinkUnit::mouseReleased, this, [this, l](Qt::MouseButton) { UnitMouseUp(l); });
    }
}

// Design mode hands the press on. Otherwise a press on a controller selects it and shows its name,
// and in run mode a press on a link opens the plan it points to.
void TfrmORVALE::UnitMouseDown(QWidget* unit, Qt::MouseButton button, QPoint pos) {
    if (RunMode == 0) {
        DesignMouseDown(unit, button, pos);
        return;
    }
    if (auto* c = qobject_cast<TControllerUnit*>(unit)) {
        SelectedController = c;
        SelectedUnitIndex = c->UnitIndex;
        ShowUnitLabel(c);
    } else if (auto* l = qobject_cast<LinkUnit*>(unit)) {
        SelectedLink = l;
        if (RunMode == 1) {
            if (l->leadsNowhere())
                return; // its plan is gone
            PlayClickSound();
            // The load frees the pressed rectangle: it runs once this press has been handled.
            const int target = l->LinkMapNo;
            // target was copied beforehand because l may already be freed when the timer fires.
            QTimer::singleShot(0, this, [this, target] {
                LoadFloorPlan(target);
                ReportDatabaseError();
            });
            return;
        }
    }
}

void TfrmORVALE::UnitDblClick(QWidget* unit) {
    auto* c = qobject_cast<TControllerUnit*>(unit);
    if (c)
        SelectedUnitIndex = c->UnitIndex;
    if (c && RunMode == 0 && EditMode == 1)
        mnuPropertyClick();
    Drag.MouseHeld = 0;
    if (c && RunMode == 1) {
        // The door dialog runs once the double click has been handled.
        QPointer<TControllerUnit> guard(c);
        // The pointer turns null if a load frees the icon before the timer fires, and then no
        // dialog opens.
        QTimer::singleShot(0, this, [this, guard] {
            if (guard)
                OpenDoorControl(guard);
        });
    }
}

void TfrmORVALE::SetModeLook(bool run) {
    // The window keeps its size in both modes: the plan area gives up its run-mode height before
    // the panels change, so that the layout never asks for more than the screen.
    const QSize size = this->size();
    if (!run) {
        ui->sclBase->setMinimumHeight(0);
        ui->sclBase->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Each mode offers only the menu entry that leads to the other one.
    ui->mnuRunMode->setVisible(!run);
    ui->mnuDesignMode->setVisible(run);
    // Goes through menuAction because the entry in the menu bar is the menu's action; setVisible
    // on a QMenu itself would act on its popup window.
    ui->mnuDatabase->menuAction()->setVisible(run);
    ui->pnDesign->setVisible(!run);
    ui->pnControl->setVisible(run);
    ui->btnInOut->setVisible(run);
    ui->pnInOut->setVisible(run);
    if (!run) {
        ui->sclBase->setMinimumHeight(0);
        ui->sclBase->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        UpdateInOutPanel();
    }
    // Undoes a size change that showing and hiding the panels may have caused.
    if (this->size() != size)
        resize(size);
}

// Communication is stopped before the mode changes: polling is paused, pending events and a delay
// get their time, and then the connection is closed. Does nothing before m_stageTwoDone is set.
void TfrmORVALE::mnuDesignModeClick() {
    if (!m_stageTwoDone)
        return;
    m_consoleReady = false; // nothing is polled while plans are edited
    if (Engine) {
        BeginEngineWait();
        Engine->PausePolling();
        QCoreApplication::processEvents();
        Delay(100);
        // Tested again because Engine may have gone while events were handled.
        if (Engine)
            Engine->CloseComm();
        EndEngineWait();
        if (CloseAllowed == 1)
            return; // File > Exit was chosen meanwhile
    }
    // Must be set before LoadFloorPlan, which reads RunMode to choose the icons and whether to
    // read the settings.
    RunMode = 0;
    SetModeLook(false);
    LoadFloorPlan(1);
    ReportDatabaseError();
}

void TfrmORVALE::mnuRunModeClick() {
    if (!m_stageTwoDone)
        return;
    RunMode = 1;
    SetModeLook(true);
    LoadFloorPlan(1);
    UpdateInOutPanel();
    LoadControllerTable();
    // Set only after the plan and the controller table are loaded; the events that waited until
    // then are drained next.
    m_consoleReady = true;
    DrainWaitingEvents();
    ReportDatabaseError();
}

// Brings the other list to the same entry, then loads plan index + 1. An index of -1 means nothing
// is selected, and nothing is loaded.
void TfrmORVALE::cmbFloorPlanCloseUp() {
    const int index = ui->cmbFloorPlan->currentIndex();
    selectItem(ui->cmbMap, index);
    if (index != -1 && NeedsDatabase()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        LoadFloorPlan(index + 1);
        // Each override cursor needs one restore, and it comes before the report so that the
        // message box does not show the wait cursor.
        QApplication::restoreOverrideCursor();
        ReportDatabaseError();
    }
}

// The same in the other direction: here cmbMap leads and cmbFloorPlan follows.
void TfrmORVALE::cmbMapCloseUp() {
    const int index = ui->cmbMap->currentIndex();
    selectItem(ui->cmbFloorPlan, index);
    if (index != -1 && NeedsDatabase()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        LoadFloorPlan(index + 1);
        QApplication::restoreOverrideCursor();
        ReportDatabaseError();
    }
}

// The button stays off during the load, which handles events, so a second click cannot start
// another step meanwhile. From index 2 it goes to index 1, plan 2; at index 0 nothing moves.
void TfrmORVALE::btnPrevClick() {
    ui->btnPrev->setEnabled(false);
    PlayClickSound();
    SelectedUnitIndex = -1;
    const int index = ui->cmbFloorPlan->currentIndex();
    if (ui->cmbFloorPlan->count() > 0 && index > 0) {
        ui->cmbFloorPlan->setCurrentIndex(index - 1);
        // Called by hand because setting the index in code does not close a popup, and this
        // handler does the loading.
        cmbFloorPlanCloseUp();
    }
    ui->btnPrev->setEnabled(true);
}

void TfrmORVALE::btnNextClick() {
    ui->btnNext->setEnabled(false);
    PlayClickSound();
    SelectedUnitIndex = -1;
    const int index = ui->cmbFloorPlan->currentIndex();
    // Stops at the last plan without wrapping round: with 4 plans, index 2 moves to 3, while at 3
    // the test 3 < 3 fails. An empty list has index -1 and is ruled out by the first test.
    if (index >= 0 && index < ui->cmbFloorPlan->count() - 1) {
        ui->cmbFloorPlan->setCurrentIndex(index + 1);
        cmbFloorPlanCloseUp();
    }
    ui->btnNext->setEnabled(true);
}
