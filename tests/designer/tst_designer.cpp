/*
 * Works the plan editor as a user would, through mouse events, form commands and dialogs, and
 * compares the icons on the plan, the form's state and the stored rows. Each test gets a new
 * folder, seeds its rows and then starts the editor, since the console loads the plan from the
 * database. Where a command opens a dialog or message box, a ModalDriver is created before it to
 * give the answer, because the command would otherwise wait for one. The edit button is a toggle,
 * so its meaning depends on the mode at that moment.
 */
#include "ui_ControllerDialog.h" // first: a setupUi parameter would shadow the global form pointers
#include "ui_Main.h"
#include "ui_SelectMap.h"

#include "DesignerSupport.h"
#include "comm/ControllerSim.h"
#include "support/SimulatedEngine.h"

#include "common/Language.h"
#include "console/ControllerDialog.h"
#include "console/ControllerTable.h"
#include "console/SelectMap.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

// The floor-plan designer in the main window, driven headless: selecting, dragging, sizing,
// placing, deleting, the property dialog's checks and Move To.
class TestDesigner : public DesignerTestBase {
    Q_OBJECT
    inline static int s_exits = 0;

private slots:
    // Exit is replaced by a counter, so the exit command can be observed without ending the test
    // process. The counter is static because the lambda captures nothing.
    void initTestCase() {
        TfrmORVALE::setProgramExit([](int) { ++s_exits; });
    }
    void init() {
        // One object serves all the tests, so a flag set by the real-engine test would otherwise
        // carry over.
        m_realEngine = false;
        prepareFolder();
    }
    void cleanup() { closeConsole(); }

    // Dragging moves the unit's centre with the pointer; a click on a link arms sizing; the save
    // stores plan positions whatever the scrolling.
    void dragSizeAndSaveWhileScrolled() {
        seed([] {
            QVERIFY(addController(1, 1, 1, 100, 40));
            QVERIFY(addLink(1, 1, 1, 400, 300));
        });
        startEditing();
        TControllerUnit* icon = controller(0);
        QVERIFY(icon);
        const QPoint centre(icon->width() / 2, icon->height() / 2);
        send(icon, QEvent::MouseButtonPress, centre);
        QCOMPARE(int(m_form->drag().MouseHeld), 1);
        QCOMPARE(m_form->selectedUnitIndex(), 1);
        QVERIFY(ui->lblUnitText->isVisible());
        // The icon starts at (100, 40) and was grabbed at its centre, so a pointer 30 right and 20
        // down gives (130, 60).
        send(icon, QEvent::MouseMove, centre + QPoint(30, 20));
        QCOMPARE(icon->pos(), QPoint(130, 60));
        // Positions are local to the icon, which has moved meanwhile, so the offset counts from
        // its new place: 130 - 5 = 125, and 60 stays.
        send(icon, QEvent::MouseMove, centre + QPoint(-5, 0)); // the grab point is the centre again
        QCOMPARE(icon->pos(), QPoint(125, 60));
        send(icon, QEvent::MouseButtonRelease, centre + QPoint(-5, 0));
        QCOMPARE(int(m_form->drag().MouseHeld), 0);
        send(icon, QEvent::MouseMove, centre + QPoint(50, 50)); // not held: nothing moves
        QCOMPARE(icon->pos(), QPoint(125, 60));

        LinkUnit* rect = link(1);
        QVERIFY(rect);
        // A press and release without a move between them is the click that arms sizing; the next
        // drag then changes the size instead of the position.
        send(rect, QEvent::MouseButtonPress, QPoint(10, 10));
        send(rect, QEvent::MouseButtonRelease, QPoint(10, 10));
        QCOMPARE(int(m_form->drag().SizeMode), 1);
        QCOMPARE(rect->cursor().shape(), Qt::SizeAllCursor);
        // From (70, 30) to (90, 50) is 20 both ways, so the 80 by 40 link becomes 100 by 60 with
        // its top left corner in place.
        send(rect, QEvent::MouseButtonPress, QPoint(70, 30));
        send(rect, QEvent::MouseMove, QPoint(90, 50));
        QCOMPARE(rect->size(), QSize(100, 60));
        QCOMPARE(rect->pos(), QPoint(400, 300));
        send(rect, QEvent::MouseMove, QPoint(-500, -500)); // never below the smallest size
        QCOMPARE(rect->size(), QSize(UnitDrag::MinLinkSide, UnitDrag::MinLinkSide));
        // The move is measured from the last pointer position, not from where the smallest size
        // was reached: -500 to -480 adds 20 to the width, -500 to -490 adds 10 to the height.
        send(rect, QEvent::MouseMove, QPoint(-480, -490)); // the corner follows the pointer from there
        QCOMPARE(rect->size(), QSize(UnitDrag::MinLinkSide + 20, UnitDrag::MinLinkSide + 10));
        send(rect, QEvent::MouseButtonRelease, QPoint(-480, -490));
        // Sizing lasts for one drag; the release disarms it and the normal cursor returns.
        QCOMPARE(int(m_form->drag().SizeMode), 0);
        QCOMPARE(rect->cursor().shape(), Qt::PointingHandCursor);

        // Scrolled down and right, then saved.
        ui->sclBase->setFixedSize(200, 150);
        // The scroll ranges follow from the new size once the pending layout events have run;
        // before that, setValue would be held to the old maximum.
        QCoreApplication::processEvents();
        ui->sclBase->verticalScrollBar()->setValue(80);
        ui->sclBase->horizontalScrollBar()->setValue(90);
        // Without real scrolling the position checks below would prove nothing.
        QVERIFY(ui->sclBase->verticalScrollBar()->value() > 0);
        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 0);
        QVERIFY(!ui->pnUnit->isVisible());
        // The drag left the icon at 125 on the plan. With the view scrolled 90 to the right it
        // appears at 35, and that number must not reach the table.
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit")).toInt(), 125);
        QCOMPARE(value(QStringLiteral("SELECT ShowTop FROM ControllerUnit")).toInt(), 60);
        QCOMPARE(value(QStringLiteral("SELECT ShowWidth FROM LinkUnit")).toInt(), UnitDrag::MinLinkSide + 20);
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM LinkUnit")).toInt(), 400);
    }

    // Outside edit mode a right press selects and names the icon; no menu, nothing moves.
    void rightPressOutsideEditMode() {
        seed([] { QVERIFY(addController(1, 1, 1, 100, 40)); });
        startEditing();
        m_form->btnEditSaveClick(); // back to viewing
        QCOMPARE(int(m_form->editMode()), 0);
        TControllerUnit* icon = controller(0);
        send(icon, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
        QCOMPARE(m_form->selectedUnitIndex(), 1);
        QVERIFY(ui->lblUnitText->isVisible());
        QVERIFY(!m_form->unitMenu()->isVisible());
        // This move reports the left button as held, yet the icon stays, because outside edit mode
        // the press started no drag.
        send(icon, QEvent::MouseMove, QPoint(40, 40));
        QCOMPARE(icon->pos(), QPoint(100, 40));
        // In edit mode the same press pops the unit menu up.
        m_form->btnEditSaveClick();
        send(icon, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
        QTRY_VERIFY(m_form->unitMenu()->isVisible());
        m_form->unitMenu()->hide();
        // The press that opens the menu must not count as a grab, or the icon would follow the
        // pointer once the menu is closed.
        QCOMPARE(int(m_form->drag().MouseHeld), 0);
    }

    // Placing takes the smallest free ID; a deleted unit's ID comes back; the grid follows.
    void placeAndDelete() {
        // No rows are added, but the database still has to be set up for the console to start on.
        seed([] {});
        startEditing();
        for (int i = 0; i < 3; ++i)
            m_form->imgAddControllerClick();
        QCOMPARE(units().size(), 3);
        for (int i = 0; i < 3; ++i) {
            // On an empty plan the IDs run 1, 2, 3, in step with the position in the list.
            QCOMPARE(controller(i)->ControllerID, i + 1);
            QCOMPARE(controller(i)->ControllerName, ControllerText + QStringLiteral(" #%1").arg(i + 1));
            QCOMPARE(controller(i)->UnitIndex, i + 1);
            // Freshly placed units have state 2; a stored unit whose property dialog was opened
            // gets 1, as controllerDialogChecks shows.
            QCOMPARE(controller(i)->RecordState, 2);
        }
        m_form->imgAddLinkClick();
        // Links are numbered apart from controllers, so the first link is #1 although it is the
        // fourth unit.
        QCOMPARE(link(3)->LinkName, LinkText + QStringLiteral(" #1"));
        // Placed one after the other, no unit hides another.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                QVERIFY2(!units().at(i)->geometry().intersects(units().at(j)->geometry()),
                         qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        // Four units and the heading row.
        QCOMPARE(ui->grdUnit->rowCount(), 5);

        // The index counts from 1, so this is the controller with ID 2.
        m_form->setSelectedUnitIndex(2);
        ModalDriver yes([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::Yes)->click();
        });
        m_form->mnuDeleteClick();
        QCOMPARE(yes.seen, QStringList{QStringLiteral("QMessageBox:") +
                                       GetMessageText(QStringLiteral("DeleteUnit"), CommonLanguageFile)});
        QCOMPARE(units().size(), 3);
        QCOMPARE(ui->grdUnit->rowCount(), 4);
        QCOMPARE(m_form->selectedUnitIndex(), -1);
        // The units behind the deleted one have moved up: the controller with ID 3 goes from
        // position 2 to 1, the link from 3 to 2. Indexes are renumbered while IDs stay as they
        // were.
        m_form->grdUnitClick(2);
        QCOMPARE(m_form->selectedController(), controller(1));
        QCOMPARE(controller(1)->ControllerID, 3); // the one that was third
        QCOMPARE(link(2)->UnitIndex, 3);
        // IDs 1 and 3 are in use, so the new controller gets 2, but it goes to the end of the
        // list, behind the link.
        m_form->imgAddControllerClick();
        QCOMPARE(controller(3)->ControllerID, 2);

        // The arrow keys in the grid select the unit of the row.
        m_form->activateWindow();
        ui->grdUnit->setFocus();
        // Focus is given once the window is active, which can take a few turns of the event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui->grdUnit));
        // Row 0 is the heading, so row 1 is the first unit and the Down key leads to unit index 2.
        ui->grdUnit->setCurrentCell(1, 0);
        QCOMPARE(m_form->selectedController(), controller(0));
        QTest::keyClick(ui->grdUnit, Qt::Key_Down);
        QCOMPARE(m_form->selectedUnitIndex(), 2);
        QCOMPARE(m_form->selectedController(), controller(1));
        QVERIFY(ui->lblUnitText->isVisible());

        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 0);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit")).toInt(), 3);
        // Saving a new controller also writes its parameter row, so both tables hold three.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")).toInt(), 3);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM LinkUnit")).toInt(), 1);
    }

    // With 998 addresses taken the last one is placed; with all 999 taken placing is refused
    // with the save's message and no icon appears.
    void placingWithoutAFreeID() {
        seed([] {
            // One commit for the 998 inserts instead of one for each, which would take far longer.
            QVERIFY(frmSysLib->adoConn.transaction());
            // The rows lie on plan 2, so the shown plan stays empty and the search for a free ID
            // has to look across plans.
            for (int id = 1; id <= 998; ++id)
                QVERIFY(addController(2, id, id, 10, 10));
            QVERIFY(frmSysLib->adoConn.commit());
        });
        startEditing();
        m_form->imgAddControllerClick();
        QCOMPARE(units().size(), 1);
        QCOMPARE(controller(0)->ControllerID, 999);
        // Created after the first placing, so what it has seen comes from the refused one alone.
        ModalDriver ok([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->imgAddControllerClick();
        QCOMPARE(ok.seen, QStringList{QStringLiteral("QMessageBox:") +
                                      GetMessageText(QStringLiteral("NoFreeControllerID"), CommonLanguageFile)});
        QCOMPARE(units().size(), 1);
        // The heading row and the one unit: the refused placing added no row to the grid.
        QCOMPARE(ui->grdUnit->rowCount(), 2);
    }

    // The property dialog refuses an ID another controller has and a bad network address.
    void controllerDialogChecks_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("net");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        // The refusal column holds the name of the expected message, which the test looks up in
        // the language file.
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<QString>("convalue");
        QTest::newRow("free id") << 9 << false << ""
                                 << ""
                                 << ""
                                 << "";
        // The edited icon has ID 1; ID 2 belongs to its neighbour on the same plan and 30 to a
        // controller on plan 2.
        QTest::newRow("id of another icon") << 2 << false << ""
                                            << ""
                                            << "ControllerIDTaken"
                                            << "";
        QTest::newRow("id on another plan") << 30 << false << ""
                                            << ""
                                            << "ControllerIDTaken"
                                            << "";
        QTest::newRow("net ok") << 9 << true << "10.1.2.3"
                                << "6000"
                                << ""
                                << "10.1.2.3:6000";
        // Text that is not a number is accepted and replaced by port 5001, whereas 0 is a number
        // out of range and is refused.
        QTest::newRow("port not a number") << 9 << true << "10.1.2.3"
                                           << "abc"
                                           << ""
                                           << "10.1.2.3:5001";
        QTest::newRow("port 0") << 9 << true << "10.1.2.3"
                                << "0"
                                << "BadPort"
                                << "";
        // The highest port accepted; the next row, one above it, is the first refused.
        QTest::newRow("port 65535") << 9 << true << "10.1.2.3"
                                    << "65535"
                                    << ""
                                    << "10.1.2.3:65535";
        QTest::newRow("port 65536") << 9 << true << "10.1.2.3"
                                    << "65536"
                                    << "BadPort"
                                    << "";
        QTest::newRow("part above 255") << 9 << true << "10.1.2.256"
                                        << "5001"
                                        << "BadIPAddress"
                                        << "";
        QTest::newRow("a name") << 9 << true << "door.local"
                                << "5001"
                                << "BadIPAddress"
                                << "";
        QTest::newRow("three parts") << 9 << true << "10.1.2"
                                     << "5001"
                                     << "BadIPAddress"
                                     << "";
    }
    void controllerDialogChecks() {
        QFETCH(int, id);
        QFETCH(bool, net);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, refusal);
        QFETCH(QString, convalue);
        seed([] {
            QVERIFY(addController(1, 1, 1, 100, 40));
            QVERIFY(addController(1, 2, 2, 200, 40));
            QVERIFY(exec(
                QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES (2, 'B', '', '')")));
            QVERIFY(addController(2, 30, 30, 10, 10));
        });
        startEditing();
        TControllerUnit* icon = controller(0);
        QStringList seen;
        // The driver meets two kinds of window: the property dialog, which it fills in and
        // confirms, and the message box of a refusal, whose text it keeps.
        ModalDriver driver([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                seen << box->text();
                box->accept();
                return;
            }
            auto* dialog = qobject_cast<TfrmController*>(w);
            if (!dialog)
                return;
            // A refusal leaves the dialog open and the driver comes to it again. Confirming the
            // same values would only be refused once more, so it is closed with Cancel's result.
            if (!seen.isEmpty()) { // refused and still open
                dialog->reject();
                return;
            }
            dialog->ui->sbID->setValue(id);
            dialog->ui->chkNET->setChecked(net);
            dialog->ui->edtIP->setText(ip);
            dialog->ui->edtPort->setText(port);
            dialog->ui->edName->setText(QStringLiteral("Renamed"));
            dialog->ui->btnOk->click();
        });
        m_form->setSelectedUnitIndex(1);
        m_form->mnuPropertyClick();
        // frmController becomes null when the dialog is gone, so the icon is not compared too
        // early.
        QTRY_VERIFY(!frmController);
        QCOMPARE(icon->RecordState, 1); // opened, whatever the answer
        if (refusal.isEmpty()) {
            QVERIFY(seen.isEmpty());
            QCOMPARE(icon->ControllerID, id);
            QCOMPARE(icon->ControllerName, QStringLiteral("Renamed"));
            // Conmode 1 stands with an address in Convalue as "ip:port"; 0 stands with an empty
            // Convalue.
            QCOMPARE(icon->Conmode, net ? 1 : 0);
            QCOMPARE(icon->Convalue, convalue);
        } else {
            QCOMPARE(seen, QStringList{GetMessageText(refusal, CommonLanguageFile)});
            // One refused field holds back the others too: the new name was typed in as well but
            // must not reach the icon.
            QCOMPARE(icon->ControllerID, 1);
            QCOMPARE(icon->ControllerName, QStringLiteral("Door 1"));
        }
    }

    // A stored network address without a ":" shows an empty IP and the whole text as the port.
    void storedAddressShown() {
        seed([] {
            QVERIFY(addController(1, 1, 1, 100, 40));
            QVERIFY(exec(QStringLiteral("UPDATE ControllerUnit SET Conmode = 1, Convalue = '7001'")));
        });
        startEditing();
        // The dialog is built but never shown, so no driver is needed here.
        TfrmController dialog(controller(0));
        QVERIFY(dialog.ui->chkNET->isChecked());
        QCOMPARE(dialog.ui->edtIP->text(), QString());
        QCOMPARE(dialog.ui->edtPort->text(), QStringLiteral("7001"));
        // isVisible() would be false for a child of a dialog that is not shown; isHidden() tells
        // whether the field itself was hidden.
        QVERIFY(!dialog.ui->edtIP->isHidden());
    }

    // Move To saves first, then moves the unit that was selected when the command was given.
    void moveToAnotherPlan() {
        seed([] {
            QVERIFY(exec(
                QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES (2, 'B', '', '')")));
            QVERIFY(addController(1, 4, 4, 100, 40));
            QVERIFY(addController(2, 7, 7, 10, 10));
        });
        startEditing();
        m_form->imgAddControllerClick(); // placed, never saved
        TControllerUnit* placed = controller(1);
        // IDs 4 and 7 are taken, so the smallest free one is 1.
        QCOMPARE(placed->ControllerID, 1);
        send(placed, QEvent::MouseButtonPress, QPoint(3, 3));
        send(placed, QEvent::MouseButtonRelease, QPoint(3, 3));
        QCOMPARE(m_form->selectedUnitIndex(), 2);
        ModalDriver driver([](QWidget* w) {
            if (auto* dialog = qobject_cast<TfrmSelectMap*>(w)) {
                // OK is disabled until a plan is picked; row 1 is plan 2, as the queries below
                // confirm.
                QVERIFY(!dialog->ui->btnOk->isEnabled());
                dialog->ui->lstMap->setCurrentRow(1);
                dialog->ui->btnOk->click();
            }
        });
        m_form->mnuMoveToClick();
        QTRY_COMPARE(DialogResult, uint8_t(1));
        // Two units were on the plan; the one with ID 4 stays.
        QCOMPARE(units().size(), 1); // the shown plan was reloaded without it
        QCOMPARE(controller(0)->ControllerID, 4);
        QCOMPARE(int(m_form->editMode()), 1);
        // The unit keeps its ID but gets a new number on the target plan. The highest there is 7,
        // so it becomes 8, although lower numbers are free.
        QCOMPARE(value(QStringLiteral("SELECT ControllerNo FROM ControllerUnit WHERE MapNo = 2 AND ControllerID = 1"))
                     .toInt(),
                 8);
        // The parameter row must be found under the new plan and number, or the moved controller
        // would have lost its settings; the time zone row is checked the same way below.
        QCOMPARE(
            value(QStringLiteral("SELECT MasterPin1 FROM ControllerParameter WHERE MapNo = 2 AND ControllerNo = 8"))
                .toInt(),
            7926);
        QCOMPARE(value(QStringLiteral("SELECT Week1 FROM ControllerTimeZoneGroup WHERE MapNo = 2 AND ControllerNo = 8"))
                     .toString()
                     .trimmed(),
                 QStringLiteral("1111111"));
        // The plan can still be saved: the move does not count as a change by another station.
        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 0);
    }

    // A save that fails says so and leaves edit mode on, the stored plan as it was.
    void failedSaveStaysInEditMode() {
        seed([] { QVERIFY(addController(1, 1, 1, 100, 40)); });
        startEditing();
        // The icon is moved directly, without a drag; saving takes the position from the widget.
        controller(0)->move(300, 300);
        // Saving a plan needs this table, so its absence makes the save fail. The ControllerUnit
        // row must then still hold 100, not the 300 of the moved icon.
        QVERIFY(exec(QStringLiteral("DROP TABLE ControllerTimeZoneGroup")));
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->btnEditSaveClick();
        QCOMPARE(driver.seen, QStringList{QStringLiteral("QMessageBox:") +
                                          GetMessageText(QStringLiteral("PlanNotSaved"), CommonLanguageFile)});
        QCOMPARE(int(m_form->editMode()), 1);
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit")).toInt(), 100);
        // The icon stays where the user put it, so the edit is not lost with the failed save.
        QCOMPARE(controller(0)->pos(), QPoint(300, 300));
    }

    // A controller placed and saved in design mode is polled once run mode returns, over the real
    // engine against the controller simulator on loopback.
    void newControllerPolledAfterRunMode() {
        ControllerSim sim;
        const int port = sim.addTcpController(1);
        seed([] {});
        // The engine is chosen while the console starts, so this has to come before startEditing;
        // the flag then keeps startConsole from putting the fake engine in its place.
        UseRealEngineOnLoopback(m_dir->path());
        m_realEngine = true;
        startEditing();
        m_form->imgAddControllerClick();
        TControllerUnit* placed = controller(0);
        QCOMPARE(placed->ControllerID, 1);
        // Set on the icon itself, without the property dialog, in the same form that the dialog
        // stores.
        placed->Conmode = 1;
        placed->Convalue = QStringLiteral("127.0.0.1:%1").arg(port);
        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 0);
        // Communication stays closed while the plan is designed: nothing is or can be polled.
        QVERIFY(frmRS485);
        // Checked before run mode returns, so the polls counted later can only come from the
        // switch back.
        QVERIFY(!frmRS485->Engine->CommOpened());
        QVERIFY(!frmRS485->Engine->WorkerAlive());
        QCOMPARE(sim.connections(1), 0);
        QCOMPARE(sim.polls(1), 0);
        m_form->mnuRunModeClick();
        // Two polls show that the controller is polled repeatedly, not just contacted once.
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= 2, 10000);
        QCOMPARE(ControllerCount, 1);
        QCOMPARE(ControllerTable[0].ControllerID, 1);
        QCOMPARE(ControllerTable[0].Polled, 1);
        // The counter belongs to the whole run, so the check is for one more than before.
        const int before = s_exits;
        m_form->mnuExitClick();
        // The exit is waited for because it does not finish within the click. The simulator is
        // local to this test, so the wait also lets the console finish while it still exists.
        QTRY_COMPARE_WITH_TIMEOUT(s_exits, before + 1, 15000);
    }

    // Another station saved the plan meanwhile: refused, the stored plan shown.
    void planChangedElsewhere() {
        seed([] { QVERIFY(addController(1, 1, 1, 100, 40)); });
        startEditing();
        controller(0)->move(300, 300);
        // Changes the row behind the editor's back, after it has loaded the plan with 100.
        QVERIFY(exec(QStringLiteral("UPDATE ControllerUnit SET ShowLeft = 55")));
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->btnEditSaveClick();
        QCOMPARE(driver.seen, QStringList{QStringLiteral("QMessageBox:") +
                                          GetMessageText(QStringLiteral("PlanChangedElsewhere"), CommonLanguageFile)});
        // Unlike a failed save, which keeps edit mode on, this refusal ends it and gives up the
        // local change.
        QCOMPARE(int(m_form->editMode()), 0);
        // The icon shows the other station's 55, neither the loaded 100 nor the 300 it was moved
        // to; the top is the stored 40 again.
        QCOMPARE(controller(0)->pos(), QPoint(55, 40));
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit")).toInt(), 55);
    }
};

QTEST_MAIN(TestDesigner)
#include "tst_designer.moc"
