// The floor-plan designer in the main window: edit mode and plan saving. The work itself is done
// by the plain classes of the plan (PlanSave, PlanObjects); this file ties them to the window.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/ControllerDialog.h"
#include "console/ControllerTable.h"
#include "console/LinkDialog.h"
#include "console/MenuForms.h"
#include "console/PlanObjects.h"
#include "console/PlanSave.h"
#include "console/PlanStore.h"
#include "console/SelectMap.h"
#include "console/ViewUnit.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

// Lets the operator place, drag, edit, delete and move the controllers and links of the shown
// plan, then write them to the database. The units are live child widgets of PlanPicture; grid row
// n stands for Units[n - 1], so a change to that list here is followed by FillUnitGrid. Entering
// edit mode takes a fingerprint of the stored plan, and SaveShownPlan hands it to PlanSave::Save,
// which can refuse with ChangedElsewhere. Placing, dragging and deleting work on the widgets; the
// plan is written from them by the Save button or ahead of a Move To.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
// Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
// supplies it on an early return as well, and nested instances do not disturb each other.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Runs a handler when a picture label (imgAddController, imgAddLink) is clicked.
class ClickFilter : public QObject {
public:
    // installEventFilter does not take ownership; the owner passed here as parent is what deletes
    // the filter.
    ClickFilter(QObject* owner, std::function<void()> onClick) : QObject(owner), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The handler runs on release, and returning true keeps that release from the label
            // itself. Other events, including the press, go on to the label.
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

QAction* addItem(QMenu* menu, const char* name, const char* text) {
    QAction* action = menu->addAction(QLatin1String(text));
    action->setObjectName(QLatin1String(name));
    action->setProperty("Tag", 1);
    return action;
}

// Blocks until the operator closes the box. The key picks the body text, while a non-empty detail,
// such as a database error, sits behind the box's details button.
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

// Must run once per window: a second call would connect the same handlers again, and one click
// would then run them twice.
void TfrmORVALE::ConnectDesigner() {
    connect(ui->btnEditSave, &QPushButton::clicked, this, &TfrmORVALE::btnEditSaveClick);
    mnuUnit = new QMenu(this);
    mnuUnit->setObjectName(QStringLiteral("mnuUnit"));
    connect(addItem(mnuUnit, "mnuProperty", "Property"), &QAction::triggered, this, &TfrmORVALE::mnuPropertyClick);
    connect(addItem(mnuUnit, "mnuMoveTo", "Move To"), &QAction::triggered, this, &TfrmORVALE::mnuMoveToClick);
    mnuUnit->addSeparator();
    connect(addItem(mnuUnit, "mnuDelete", "Delete"), &QAction::triggered, this, &TfrmORVALE::mnuDeleteClick);
    mnuAdd = new QMenu(this);
    mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    connect(addItem(mnuAdd, "mnuAddController", "Add &Controller"), &QAction::triggered, this,
            &TfrmORVALE::imgAddControllerClick);
    connect(addItem(mnuAdd, "mnuAddLink", "Add &Link"), &QAction::triggered, this, &TfrmORVALE::imgAddLinkClick);
    // A label has no clicked signal, so the two pictures get an event filter that calls the same
    // handlers as the Add menu.
    ui->imgAddController->installEventFilter(new ClickFilter(this, [this] { imgAddControllerClick(); }));
    ui->imgAddLink->installEventFilter(new ClickFilter(this, [this] { imgAddLinkClick(); }));
    connect(ui->grdUnit, &QTableWidget::cellClicked, this, [this](int row, int) { grdUnitClick(row); });
    // The arrow keys in the grid select as a click does (not the grid's own refills).
    connect(ui->grdUnit, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        // A move within the same row is ignored, and row is -1 when the grid loses its current
        // cell. A mouse click on a new row arrives here and through cellClicked; the second call
        // just sets the same selection again.
        if (row != previousRow && row >= 0 && QApplication::focusWidget() == ui->grdUnit)
            grdUnitClick(row);
    });
    connect(ui->btnUnitProperty, &QPushButton::clicked, this, &TfrmORVALE::btnUnitPropertyClick);
    connect(ui->btnUnitDel, &QPushButton::clicked, this, &TfrmORVALE::btnUnitDelClick);
    connect(ui->btnUnitMove, &QPushButton::clicked, this, &TfrmORVALE::btnUnitMoveClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmORVALE::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmORVALE::btnDelClick);
    connect(ui->btnMap, &QPushButton::clicked, this, &TfrmORVALE::btnMapClick);
    connect(ui->btnViewUnit, &QPushButton::clicked, this, &TfrmORVALE::btnViewUnitClick);
}

void TfrmORVALE::btnViewUnitClick() {
    if (!NeedsDatabase())
        return;
    ui->btnViewUnit->setEnabled(false);
    OpenForm(frmViewUnit);
    ui->btnViewUnit->setEnabled(true);
}

// Switches the widgets and EditMode together, so the two cannot drift apart. The controls that
// change, add or delete plans are off while editing, because the units and the fingerprint belong
// to the one plan being edited. Calling it again with the same value is harmless and reapplies the
// locks.
void TfrmORVALE::SetEditLook(bool editing) {
    ui->btnEditSave->setText(editing ? SaveCaption : EditCaption);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->btnPrev), static_cast<QWidget*>(ui->btnNext), static_cast<QWidget*>(ui->btnPrevMap),
          static_cast<QWidget*>(ui->btnNextMap), static_cast<QWidget*>(ui->btnAdd), static_cast<QWidget*>(ui->btnDel),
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

// One button does both jobs, and EditMode tells which. A failed save leaves edit mode on, so the
// edits stay on screen, except after ChangedElsewhere, where SaveShownPlan has already left edit
// mode.
void TfrmORVALE::btnEditSaveClick() {
    if (!PlanPicture || !NeedsDatabase())
        return;
    ui->btnEditSave->setEnabled(false);
    PlayClickSound();
    {
        // The inner block ends the wait cursor before the button is enabled and the database error
        // reported.
        WaitCursor wait;
        if (EditMode == 0) {
            LogUserRun(QStringLiteral("EditFloorPlan"));
            QString error;
            // A failure is kept in m_dbError and reported at the end, once the wait cursor is
            // gone.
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

// Copies the widgets into plain records, saves those, then writes the resulting numbers back into
// the widgets. Returns true only when the plan was stored. The Save button passes withMapRow true,
// Move To passes false.
bool TfrmORVALE::SaveShownPlan(bool withMapRow) {
    TMapRecord map;
    map.MapNo = PlanPicture->MapNo;
    map.MapName = PlanPicture->MapName;
    map.MapFile = PlanPicture->MapFile;
    map.Description = PlanPicture->Description;
    QList<PlanSave::Unit> units;
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        if (auto* c = qobject_cast<TControllerUnit*>(w)) {
            // Copies just the record part of the widget. The position is then taken from the
            // widget itself, which is what the operator sees.
            TControllerRecord r = *c;
            r.ShowLeft = c->x(); // plan coordinates: the units sit on the plan picture
            r.ShowTop = c->y();
            units << r;
        } else if (auto* l = qobject_cast<LinkUnit*>(w)) {
            TLinkRecord r = *l;
            r.ShowLeft = l->x();
            r.ShowTop = l->y();
            // A link also takes its size from the widget; for a controller only the position is
            // refreshed.
            r.ShowWidth = l->width();
            r.ShowHeight = l->height();
            units << r;
        }
    }
    // The list goes in by pointer because the numbers of its records are read back further down.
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
        FillFloorPlanList(); // the other station may have added or deleted plans as well
        // The list has to be refilled first, since its count is the range check here. If plan 7
        // was shown and 6 plans are left, plan 1 is loaded; plan 3 would be loaded again as 3.
        LoadFloorPlan(PlanPicture->MapNo > 0 && PlanPicture->MapNo <= ui->cmbFloorPlan->count() ? PlanPicture->MapNo
                                                                                                : 1);
        return false;
    case PlanSave::Failure::Database:
        // Nothing is changed on this path: widgets, fingerprint and edit mode stay as they were,
        // so the operator can try the save again.
        qCWarning(lcApp) << "plan" << map.MapNo << "not saved:" << out.error;
        tell(this, QStringLiteral("PlanNotSaved"), out.error);
        return false;
    }
    // The next save of this plan must start from the state just stored, not from the one before
    // it.
    m_planFingerprint = out.fingerprint;
    ui->lblUnitText->hide();
    // The units may have new indexes after the save, so an old selection could point at a
    // different unit.
    SelectedUnitIndex = -1;
    ControllerUnitCount = 0;
    LinkUnitCount = 0;
    // Record i belongs to widget i. This holds as long as Units contains nothing but controllers
    // and links, because the first loop skips any other widget and would shift the records after
    // it. std::get throws if the two kinds do not match.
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

// ---- the mouse on the plan ----

void TfrmORVALE::PlanMouseDown(Qt::MouseButton button, QPoint pos) {
    // A press on the bare plan ends a drag that is still marked as held.
    Drag.MouseHeld = 0;
    if (button == Qt::RightButton && EditMode == 1 && PlanPicture)
        mnuAdd->popup(PlanPicture->mapToGlobal(pos));
}

// SetEditLook disables btnMap while editing, so calling its handler directly is how the plan
// dialog is reached in edit mode.
void TfrmORVALE::PlanDblClick() {
    Drag.MouseHeld = 0;
    if (EditMode == 1)
        btnMapClick();
}

void TfrmORVALE::SelectUnitRow(QWidget* unit) {
    // Units[4] is row 5. A unit that is not in the list gives -1 + 1 = 0, which the check below
    // rejects.
    const int row = int(PlanPicture->Units.indexOf(unit)) + 1;
    if (row > 0 && row < ui->grdUnit->rowCount())
        ui->grdUnit->selectRow(row);
}

void TfrmORVALE::DesignMouseDown(QWidget* unit, Qt::MouseButton button, QPoint pos) {
    auto* link = qobject_cast<LinkUnit*>(unit);
    if (auto* c = qobject_cast<TControllerUnit*>(unit))
        SelectedController = c;
    else if (link)
        SelectedLink = link;
    else
        return;
    // Set for either button and before the menu opens, because the menu's commands act on
    // SelectedUnitIndex.
    SelectedUnitIndex = UnitDesign::UnitIndexOf(unit);
    if (button == Qt::RightButton && EditMode == 1) {
        mnuUnit->popup(unit->mapToGlobal(pos));
        // Returning before Drag.Press keeps a right click in edit mode from starting a drag
        // underneath the menu.
        return;
    }
    Drag.Press(unit, link != nullptr, pos, EditMode == 1);
    ShowUnitLabel(unit);
    SelectUnitRow(unit);
}

void TfrmORVALE::UnitMouseMove(QWidget* unit, QPoint pos) {
    // The RunMode test comes first, so Drag.Move is not called at all outside mode 0. When it
    // returns false, selection, label and plan size are left alone.
    if (RunMode != 0 || !Drag.Move(unit, qobject_cast<LinkUnit*>(unit) != nullptr, pos, EditMode == 1))
        return;
    if (auto* c = qobject_cast<TControllerUnit*>(unit))
        SelectedController = c;
    else if (auto* l = qobject_cast<LinkUnit*>(unit))
        SelectedLink = l;
    ShowUnitLabel(unit);
    PlanPicture->FitToContents(); // the plan grows with a unit dragged past its edge
}

void TfrmORVALE::UnitMouseUp(QWidget* unit) {
    if (RunMode == 0)
        Drag.Release(unit, qobject_cast<LinkUnit*>(unit) != nullptr, EditMode == 1);
}

void TfrmORVALE::grdUnitClick(int row) {
    // With 3 units, rows 1 to 3 reach a unit and row 4 is ignored. Row 0 only records the index,
    // as no unit belongs to it.
    if (RunMode != 0 || !PlanPicture || row > PlanPicture->Units.size())
        return;
    SelectedUnitIndex = row;
    if (row <= 0)
        return;
    // (The grid stays enabled meanwhile: disabling it would take the keyboard focus away.)
    QWidget* unit = PlanPicture->Units[row - 1];
    if (auto* c = qobject_cast<TControllerUnit*>(unit))
        SelectedController = c;
    else if (auto* l = qobject_cast<LinkUnit*>(unit))
        SelectedLink = l;
    ShowUnitLabel(unit);
}

// ---- placing, properties, delete, Move To ----

namespace {

// Where a new unit of the given size goes: the wanted spot, or, when a unit already stands there,
// the next spot to the right (then the next row) that no unit covers, so that units placed one
// after the other do not hide each other.
QPoint FreeSpot(const QList<QWidget*>& units, QPoint wanted, QSize size, int planWidth) {
    // Each standing unit is widened by half the gap for the test, while a step moves by the full
    // gap. An 80 by 40 link wanted at (10, 20) and blocked there is tried at x = 98; with a right
    // limit of 200 the next try, x = 186, would end at 266, so the search goes to (10, 68).
    constexpr int Gap = 8;
    // The limit is never left of the wanted spot's own right edge. In a view too narrow for a
    // second unit the search therefore goes straight down in one column.
    const int right = std::max(planWidth, wanted.x() + size.width());
    QPoint at = wanted;
    for (int tries = 0; tries < 10000; ++tries) {
        const QRect spot(at, size);
        bool taken = false;
        for (QWidget* w : units)
            taken = taken || w->geometry().adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2).intersects(spot);
        if (!taken)
            return at;
        at.rx() += size.width() + Gap;
        if (at.x() + size.width() > right)
            at = QPoint(wanted.x(), at.y() + size.height() + Gap);
    }
    // After 10000 blocked spots the search gives up, and the new unit may cover another one.
    return wanted;
}

} // namespace

void TfrmORVALE::imgAddControllerClick() {
    if (EditMode != 1 || !PlanPicture)
        return;
    // IDs in use come from the controller table and from the icons on this plan. An icon placed
    // but not yet saved has to count too, or the next one could get the same ID.
    QSet<int> used = ControllerTableIDs();
    for (QWidget* w : std::as_const(PlanPicture->Units))
        if (auto* c = qobject_cast<TControllerUnit*>(w); c && c->ControllerID > 0)
            used.insert(c->ControllerID);
    const int id = ControllerIds::PlacingID(used);
    if (id == 0) {
        // Every address 1..999 is taken: an icon with ID 0 would address every controller and
        // could never be saved. Refused as the save refuses it.
        tell(this, QStringLiteral("NoFreeControllerID"));
        return;
    }
    ++ControllerUnitCount;
    auto* unit = new TControllerUnit(PlanPicture);
    // Assigning through the record base replaces the whole record and leaves the widget part
    // alone. MapNo must be set afterwards, or this would overwrite it.
    static_cast<TControllerRecord&>(*unit) = NewControllerRecord(id, ControllerText);
    unit->MapNo = PlanPicture->MapNo;
    unit->setPixmap(ui->imgAddController->pixmap());
    // FreeSpot below needs the final size, so the picture and its size come first.
    unit->adjustSize();
    // Where the picture of the unit panel is, on the part of the plan that is shown.
    const QPoint wanted(ui->imgAddController->x() + ui->sclBase->horizontalScrollBar()->value(),
                        20 + ui->sclBase->verticalScrollBar()->value());
    // The right limit is the edge of the visible part in plan coordinates: scrolled by 300 in a
    // view 900 wide, new units wrap at 1200.
    unit->move(FreeSpot(PlanPicture->Units, wanted, unit->size(),
                        ui->sclBase->horizontalScrollBar()->value() + ui->sclBase->viewport()->width()));
    ConnectUnit(unit);
    // Appended only after FreeSpot has run. The size after appending is the 1-based index,
    // matching the grid row.
    PlanPicture->Units.append(unit);
    unit->UnitIndex = int(PlanPicture->Units.size());
    unit->setToolTip(unit->Description);
    unit->show();
    PlanPicture->FitToContents();
    ArrangeUnitLayers();
    FillUnitGrid();
}

void TfrmORVALE::imgAddLinkClick() {
    if (EditMode != 1 || !PlanPicture)
        return;
    ++LinkUnitCount;
    auto* unit = new LinkUnit(PlanPicture);
    unit->MapNo = PlanPicture->MapNo;
    const QPoint wanted(ui->imgAddLink->x() + ui->sclBase->horizontalScrollBar()->value(),
                        20 + ui->sclBase->verticalScrollBar()->value());
    unit->setGeometry(QRect(FreeSpot(PlanPicture->Units, wanted, QSize(80, 40),
                                     ui->sclBase->horizontalScrollBar()->value() + ui->sclBase->viewport()->width()),
                            QSize(80, 40)));
    unit->setDesignLook(true);
    ConnectUnit(unit);
    PlanPicture->Units.append(unit);
    unit->UnitIndex = int(PlanPicture->Units.size());
    // A number for the time being; SaveShownPlan replaces it with the one in the saved record.
    unit->LinkNo = LinkUnitCount;
    unit->LinkName = LinkText + QStringLiteral(" #") + QString::number(LinkUnitCount);
    // A new link leads to plan 1 until its properties say otherwise, so it leads nowhere only
    // while the plan list is empty.
    unit->LinkMapNo = 1;
    unit->setLeadsNowhere(ui->cmbFloorPlan->count() < 1);
    unit->setToolTip(unit->LinkName);
    unit->show();
    PlanPicture->FitToContents();
    ArrangeUnitLayers();
    FillUnitGrid();
}

void TfrmORVALE::mnuPropertyClick() {
    if (!PlanPicture)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* unit = PlanPicture->UnitAt(SelectedUnitIndex);
    if (auto* c = qobject_cast<TControllerUnit*>(unit)) {
        frmController = new TfrmController(c, this);
        frmController->exec();
        delete frmController;
        frmController = nullptr;
        // Runs however the dialog was closed, and changes only state 0; other states are kept.
        if (c->RecordState == 0)
            c->RecordState = 1;
        c->setPixmap(ui->imgAddController->pixmap());
    } else if (auto* l = qobject_cast<LinkUnit*>(unit)) {
        frmLink = new TfrmLink(l, this);
        frmLink->exec();
        delete frmLink;
        frmLink = nullptr;
        // Worked out again after the dialog from the link's current target and the number of plans
        // in the list.
        l->setLeadsNowhere(PlanStore::LeadsNowhere(l->LinkMapNo, ui->cmbFloorPlan->count()));
        PlanPicture->FitToContents();
    }
    FillUnitGrid();
    QApplication::restoreOverrideCursor();
    Drag.MouseHeld = 0;
}

void TfrmORVALE::mnuDeleteClick() {
    if (!PlanPicture)
        return;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    GetMessageText(QStringLiteral("DeleteUnit"), CommonLanguageFile),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowModality(Qt::ApplicationModal);
    if (box.exec() != QMessageBox::Yes)
        return;
    WaitCursor wait;
    // The unit leaves the plan's list here, so the next SaveShownPlan no longer passes it to the
    // save.
    QWidget* unit = PlanPicture->TakeUnit(SelectedUnitIndex);
    if (auto* c = qobject_cast<TControllerUnit*>(unit)) {
        // Its ID may be given to the next placed controller.
        ReleaseControllerID(c->ControllerID);
        --ControllerUnitCount;
        // The widget is about to be destroyed, so a selection pointer to it must not remain.
        if (SelectedController == c)
            SelectedController = nullptr;
    } else if (auto* l = qobject_cast<LinkUnit*>(unit)) {
        --LinkUnitCount;
        if (SelectedLink == l)
            SelectedLink = nullptr;
    }
    if (unit) {
        unit->hide();
        // Destruction waits for the event loop, so events still being handled for this widget do
        // not meet a deleted object. Hiding it first makes it vanish at once.
        unit->deleteLater();
    }
    ui->lblUnitText->hide();
    SelectedUnitIndex = -1;
    FillUnitGrid();
    Drag.MouseHeld = 0;
}

void TfrmORVALE::mnuMoveToClick() {
    // The unit selected when the command was given: the save below renumbers the units.
    QPointer<QWidget> unit = PlanPicture && SelectedUnitIndex >= 0 ? PlanPicture->UnitAt(SelectedUnitIndex) : nullptr;
    if (!unit) {
        QApplication::beep();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = SaveShownPlan(false); // the unit must exist in the database to be moved
    QApplication::restoreOverrideCursor();
    // A refused save may have reloaded the plan and destroyed the widget; the QPointer is then
    // null.
    if (!saved || !unit) {
        Drag.MouseHeld = 0;
        return;
    }
    // Read after the save, which may have given the unit a new number. Kind 1 is a controller, 2 a
    // link.
    int kind = 0, number = 0;
    if (auto* c = qobject_cast<TControllerUnit*>(unit.data())) {
        kind = 1;
        number = c->ControllerNo;
    } else if (auto* l = qobject_cast<LinkUnit*>(unit.data())) {
        kind = 2;
        number = l->LinkNo;
    }
    frmSelectMap = new TfrmSelectMap(PlanPicture->MapNo, kind, number, this);
    frmSelectMap->exec();
    delete frmSelectMap;
    frmSelectMap = nullptr;
    if (DialogResult == 1) {
        WaitCursor wait;
        // The move changed what is stored, so the plan is loaded again and a new fingerprint
        // taken. With the old one, the next save could mistake this station's own move for a
        // change made elsewhere.
        LoadFloorPlan(PlanPicture->MapNo);
        QString error;
        if (!PlanSave::Fingerprint(PlanPicture->MapNo, &m_planFingerprint, &error))
            m_dbError = error;
        ReportDatabaseError();
    }
    Drag.MouseHeld = 0;
}

void TfrmORVALE::btnUnitPropertyClick() {
    ui->btnUnitProperty->setEnabled(false);
    PlayClickSound();
    // -1 means that nothing is selected, as after a save or a delete; the button then only beeps.
    // The delete and move buttons work the same way.
    SelectedUnitIndex >= 0 ? mnuPropertyClick() : QApplication::beep();
    ui->btnUnitProperty->setEnabled(true);
}

void TfrmORVALE::btnUnitDelClick() {
    ui->btnUnitDel->setEnabled(false);
    PlayClickSound();
    SelectedUnitIndex >= 0 ? mnuDeleteClick() : QApplication::beep();
    ui->btnUnitDel->setEnabled(true);
}

void TfrmORVALE::btnUnitMoveClick() {
    ui->btnUnitMove->setEnabled(false);
    PlayClickSound();
    SelectedUnitIndex >= 0 ? mnuMoveToClick() : QApplication::beep();
    ui->btnUnitMove->setEnabled(true);
}
