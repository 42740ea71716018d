// The batch menu and its forms: one instance each, the menu's refusal to close, the selection
// panel's rules, the confirmation before a batch delete, the refused department change and the
// pick of the multi mode.
#include "ui_BatchCardGroupSet.h" // before the forms' headers: their globals would shadow uic's parameters
#include "ui_BatchDelHolders.h"
#include "ui_BatchDeptSet.h"
#include "ui_BatchOperations.h"
#include "ui_BatchSelection.h"
#include "ui_MultiDeviceSelect.h"

#include "CardToolsRig.h"
#include "common/Globals.h"
#include "holders/BatchCardGroupSet.h"
#include "holders/BatchDelHolders.h"
#include "holders/BatchDeptSet.h"
#include "holders/BatchOperations.h"
#include "holders/BatchSelection.h"
#include "holders/MultiDeviceSelect.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlayer.h"

#include <QtTest>

namespace {
// A global outlives the single test, so init() zeroes it; without that, a test's expected count of
// 1 would depend on which tests ran before it.
int g_listReloads = 0;
void countReload() {
    ++g_listReloads;
}
} // namespace

// Tests share only the rig and the menu member, and both are rebuilt around each test. A test that
// needs controllers adds their rows first, then starts the engine, then opens the menu: each step
// takes what the one before it left behind.
class TestBatchForms : public QObject {
    Q_OBJECT
    CardToolsRig m_rig;
    // Owns the menu. The global frmBatchOperations is a plain pointer to the same object, so the
    // two are set together in openMenu() and dropped together in cleanup().
    std::unique_ptr<TfrmBatchOperations> m_menu;

    void openMenu() {
        m_menu = std::make_unique<TfrmBatchOperations>();
        // engine() gives null until startEngine() has run, so a test that calls openMenu() first
        // works on the database alone.
        m_menu->setEngine(m_rig.engine());
        frmBatchOperations = m_menu.get();
        m_menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_menu.get()));
    }
    // Top-level item 0 holds the picked holders and item 1 the picked departments.
    static QTreeWidgetItem* branch(BatchSelection* s, int i) { return s->ui->trvSelect->topLevelItem(i); }
    // The panel's add-all and remove buttons act by keyboard focus: with the grid focused, add-all
    // takes holders, with the department tree focused, departments. Focus may arrive only after
    // events have run, hence the retrying check.
    static void focusAnd(QWidget* w) {
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
    }

private slots:
    void init() {
        // false selects the database that needs no MariaDB socket, so these tests are not skipped
        // where none is set.
        OPEN_CARD_RIG(m_rig, false);
        CurrentUserNo = 1; // an operator with every right
        BatchHolderListChanged = &countReload;
        g_listReloads = 0;
        // Only department 2 is added; department 1 is already in the fresh database, which is why
        // later checks expect both "1" and "2".
        QVERIFY(CardToolsRig::addDepartment(2, "Sales"));
        // The arguments are card number, card ID, PIN, enabled, department and holder. Ann is
        // alone in department 1; Bob and Cy share department 2.
        QVERIFY(CardToolsRig::addCard(1, "A1", 1, 1, 1, "Ann"));
        QVERIFY(CardToolsRig::addCard(2, "A2", 2, 1, 2, "Bob"));
        QVERIFY(CardToolsRig::addCard(3, "A3", 3, 1, 2, "Cy"));
    }
    void cleanup() {
        // A test that stops at a failed check can leave its batch form open. Such forms have the
        // menu as parent and are deleted here, while the menu still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_menu.get() && w->parentWidget() == m_menu.get())
                delete w;
        m_menu.reset();
        frmBatchOperations = nullptr;
        // Comes after the forms and the menu are gone, because they were handed the engine link
        // and close() deletes the engine behind it.
        m_rig.close();
        BatchHolderListChanged = nullptr;
    }

    void menuOpensOneInstanceAndStaysWhileAFormIsOpen() {
        openMenu();
        QCOMPARE(BatchOperationsOpen, 1);
        m_menu->ui->btnBatchDelHolder->click();
        QVERIFY(frmBatchDelHolders);
        TfrmBatchDelHolders* first = frmBatchDelHolders;
        QTRY_COMPARE(BatchDelHoldersOpen, 1);
        // A second click while the form is open has to lead back to the same object, not make
        // another one.
        m_menu->ui->btnBatchDelHolder->click();
        QCOMPARE(frmBatchDelHolders, first);
        m_menu->ui->btnClose->click();
        QVERIFY(m_menu->isVisible()); // refused while a batch form is open
        // QPointer turns null when the object is destroyed, so this tells a form that was really
        // deleted from one that is merely hidden.
        QPointer<TfrmBatchDelHolders> gone(first);
        first->ui->btnCancel->click();
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(BatchDelHoldersOpen, 0);
        QVERIFY(!frmBatchDelHolders);
        m_menu->ui->btnClose->click();
        QVERIFY(!m_menu->isVisible());
        QCOMPARE(BatchOperationsOpen, 0);
        // The refused close, the cancelled form and the final close together make exactly one list
        // reload.
        QCOMPARE(g_listReloads, 1);
    }

    void batchDeleteAsksFirst() {
        openMenu();
        m_menu->ui->btnBatchDelHolder->click();
        TfrmBatchDelHolders* form = frmBatchDelHolders;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // No engine was started in this test, yet deleting is offered: holders can be removed
        // without any communication.
        QVERIFY(form->ui->btnBatchDel->isEnabled());
        BatchSelection* sel = form->ui->pnSelection;
        // The tree's root carries the register's text for all departments, not its key.
        QCOMPARE(sel->ui->trvDepartment->topLevelItem(0)->text(0), QString("All Departments"));
        // Row 1 is the second holder, because the grid starts in card number order.
        sel->ui->dbgOverTimeData->setCurrentCell(1, 0);
        sel->dbgOverTimeDataDblClick(); // holder 2
        QCOMPARE(sel->selection().holders(), QStringList({"2"}));
        // One answer for each box in turn: "No" to the first question, "Yes" to the second, "Ok"
        // to whatever follows. An emptied list also gives "Ok", so an additional box cannot block
        // the test.
        QStringList answers{"No", "Yes", "Ok"};
        ModalDriver driver([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return;
            const QString a = answers.isEmpty() ? QString("Ok") : answers.takeFirst();
            box->button(a == "No" ? QMessageBox::No : a == "Yes" ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        // The box opens and is answered inside click(), so its effects can be checked on the next
        // line.
        form->ui->btnBatchDel->click();
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().contains("Delete 1 holders"));
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card"), 3); // "No": nothing deleted
        QPointer<TfrmBatchDelHolders> guard(form);
        form->ui->btnBatchDel->click();
        QTRY_VERIFY(guard.isNull()); // done: the form closes
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card"), 2);
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo = 2"), 0);
        // The refused attempt adds no reload: "No" followed by "Yes" still gives 1.
        QCOMPARE(g_listReloads, 1);
    }

    void batchDeleteNamesTheControllersThatMayStillHoldACard() {
        QVERIFY(m_rig.addController(1, 5, true, "Gate"));
        QVERIFY(m_rig.addController(2, 6, true, "Back"));
        m_rig.sim->setCard(6, 2, "0000000A20200021");
        // Only the delete command to controller 6 is missed; its other commands work. The
        // read-back therefore still finds card 2 there, while controller 5 reports it gone.
        m_rig.sim->setFaultFor(6, "HC", ControllerSim::Fault::Deaf);
        // Registers the controllers that are in the table at this moment, so the rows have to be
        // added before it.
        m_rig.startEngine();
        SystemSound = 1;
        auto* player = new RecordingPlayer(frmSysLib);
        frmSysLib->setPlayer(player);
        openMenu();
        m_menu->ui->btnBatchDelHolder->click();
        TfrmBatchDelHolders* form = frmBatchDelHolders;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        BatchSelection* sel = form->ui->pnSelection;
        for (int row : {0, 1}) {
            sel->ui->dbgOverTimeData->setCurrentCell(row, 0);
            sel->dbgOverTimeDataDblClick(); // holders 1 and 2
        }
        ModalDriver driver([](QWidget* w) {
            // Takes Yes where the box has such a button and Ok otherwise, which confirms the
            // question and dismisses the account with the same handler.
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        // Forgets sounds from opening the forms, so that Error.wav below can come only from the
        // delete.
        player->opened.clear();
        QPointer<TfrmBatchDelHolders> guard(form);
        form->ui->btnBatchDel->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(driver.seen.size(), 2); // the question, then the account
        // What was done first, then what was kept and why, with the controllers named.
        QCOMPARE(driver.seen.at(1),
                 QString("QMessageBox:Holders deleted, each card read back as gone from every enabled controller:\n1\n"
                         "Not deleted but kept disabled, since the controllers named may still hold their cards:\n"
                         "0002: 006"));
        QVERIFY(player->opened.contains("Error.wav"));
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo = 1"), 0);
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo = 2 AND Enabled = 0"), 1);
    }

    void departmentChangeWithoutADepartmentIsRefused() {
        openMenu();
        m_menu->ui->btnBatchSwitchDept->click();
        TfrmBatchDeptSet* form = frmBatchDeptSet;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Three entries for two departments: entry 0 stands for no choice, which the first click
        // below relies on.
        QCOMPARE(form->ui->cmbDept->count(), 3);
        QCOMPARE(form->ui->cmbDept->itemText(2), QString("2:Sales"));
        BatchSelection* sel = form->ui->pnSelection;
        focusAnd(sel->ui->trvDepartment);
        sel->btnAddAllClick(); // every department
        QCOMPARE(sel->selection().selectedDepartments(), QStringList({"1", "2"}));
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        form->ui->btnSwitch->click();
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().contains("Choose the department"));
        // A refused change must not write the empty choice into the cards as department 0.
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE DepartmentNo = 0"), 0);
        QVERIFY(form->isVisible());
        form->ui->cmbDept->setCurrentIndex(2);
        QPointer<TfrmBatchDeptSet> guard(form);
        form->ui->btnSwitch->click();
        QTRY_VERIFY(guard.isNull());
        // Ann moves to Sales, where Bob and Cy already were, so 1 + 2 = 3.
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE DepartmentNo = 2"), 3);
    }

    void selectionTreeAndGrid() {
        openMenu();
        m_menu->ui->btnBatchSwitchDept->click();
        TfrmBatchDeptSet* form = frmBatchDeptSet;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        BatchSelection* sel = form->ui->pnSelection;
        QCOMPARE(sel->ui->dbgOverTimeData->rowCount(), 3);
        // Holders of one department.
        sel->ui->trvDepartment->setCurrentItem(sel->ui->trvDepartment->topLevelItem(0)->child(1));
        // Child 1 of the root is Sales, leaving Bob and Cy. The grid keeps this filter to the end
        // of the test, so the sorting checks below see only cards 2 and 3.
        QCOMPARE(sel->ui->dbgOverTimeData->rowCount(), 2);
        focusAnd(sel->ui->dbgOverTimeData);
        sel->btnAddAllClick();
        sel->btnAddAllClick(); // twice: still once each
        QCOMPARE(sel->selection().holders(), QStringList({"2", "3"}));
        QCOMPARE(branch(sel, 0)->childCount(), 2);
        QCOMPARE(branch(sel, 0)->child(0)->text(0), QString("2 : Bob"));
        sel->trvDepartmentDblClick(); // department Sales
        QCOMPARE(branch(sel, 1)->childCount(), 1);
        // Remove while the grid has the focus does nothing.
        sel->ui->trvSelect->setCurrentItem(branch(sel, 1));
        focusAnd(sel->ui->dbgOverTimeData);
        // click() from code does not move the focus, so the grid still has it when the panel
        // decides what to remove.
        sel->ui->btnRemove->click();
        QCOMPARE(sel->selection().selectedDepartments().size(), 1);
        // Remove on the Department branch clears the departments, keeps the holders.
        focusAnd(sel->ui->trvSelect);
        sel->ui->trvSelect->setCurrentItem(branch(sel, 1));
        sel->ui->btnRemove->click();
        QVERIFY(sel->selection().selectedDepartments().isEmpty());
        QCOMPARE(branch(sel, 1)->childCount(), 0);
        QCOMPARE(sel->selection().holders().size(), 2);
        // Removing one holder keeps child i and entry i together.
        sel->ui->trvSelect->setCurrentItem(branch(sel, 0)->child(0));
        sel->ui->btnRemove->click();
        QCOMPARE(sel->selection().holders(), QStringList({"3"}));
        QCOMPARE(branch(sel, 0)->child(0)->text(0), QString("3 : Cy"));
        // A title click sorts descending, the next ascending.
        sel->dbgOverTimeDataTitleClick(0);
        QCOMPARE(sel->ui->dbgOverTimeData->item(0, 0)->text(), QString("3"));
        sel->dbgOverTimeDataTitleClick(0);
        QCOMPARE(sel->ui->dbgOverTimeData->item(0, 0)->text(), QString("2"));
        QCOMPARE(sel->sortText(), QString("CardNo"));
        form->close();
    }

    void multiModeNeedsAFreshPick() {
        QVERIFY(m_rig.addController(3, 7, true, "Gate"));
        // Same controller number 3 but another ControllerID and plan; numbers repeat across plans,
        // IDs tell the controllers apart.
        QVERIFY(m_rig.addController(3, 8, true, "Gate2", false, 2));
        m_rig.startEngine();
        openMenu();
        m_menu->ui->btnBatchCardGroup->click();
        TfrmBatchCardGroupSet* form = frmBatchCardGroupSet;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QCOMPARE(form->ui->cmbController->itemText(0), QString("7:Gate"));
        BatchSelection* sel = form->ui->pnSelection;
        sel->ui->dbgOverTimeData->setCurrentCell(0, 0);
        sel->dbgOverTimeDataDblClick(); // holder 1
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        form->ui->rabMulti->setChecked(true);
        // Multi mode is on but nothing was picked, so the form has to refuse before writing any
        // access row.
        form->ui->btnSetCardGroup->click();
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().contains("No controller selected"));
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM CardGroup"), 0);
        // The pick: controller number 3 stands for both controllers numbered 3.
        form->ui->btnMultiSet->click();
        TfrmMultiDeviceSelect* pick = frmMultiDeviceSelect;
        QVERIFY(pick);
        QVERIFY(QTest::qWaitForWindowExposed(pick));
        pick->ui->dbgOverTimeData->setCurrentCell(0, 0);
        pick->btnAddClick();
        pick->btnAddAllClick();
        // Adding the row and then all rows still leaves number 3 in the list once.
        QCOMPARE(pick->pickedNumbers(), QStringList({"3"}));
        QPointer<TfrmMultiDeviceSelect> guard(pick);
        pick->ui->btnMultiSelect->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(form->PickMade, uint8_t(1));
        // The picked number has been resolved to ControllerIDs, which is what the sending works
        // with.
        QCOMPARE(form->PickedControllers, QList<int>({7, 8}));
        form->ui->btnSetCardGroup->click();
        // The count is still 1 from the earlier refusal.
        QCOMPARE(driver.seen.size(), 1); // no trouble, no box
        // One holder on two controllers gives two access rows.
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM CardGroup WHERE CardNo = 1"), 2);
        QCOMPARE(m_rig.sim->cardCount(7), 1);
        QCOMPARE(m_rig.sim->cardCount(8), 1);
        QVERIFY(form->lastAccount().contains("ID=7: 1/1"));
        // The pick is used up.
        form->ui->btnSetCardGroup->click();
        QCOMPARE(driver.seen.size(), 2);
        QVERIFY(driver.seen.last().contains("No controller selected"));
        form->close();
    }

    void singleModeReportsASilentController() {
        QVERIFY(m_rig.addController(1, 7, true, "Gate"));
        m_rig.sim->setFault(7, ControllerSim::Fault::Silent);
        m_rig.startEngine();
        openMenu();
        m_menu->ui->btnBatchCardGroup->click();
        TfrmBatchCardGroupSet* form = frmBatchCardGroupSet;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        BatchSelection* sel = form->ui->pnSelection;
        focusAnd(sel->ui->dbgOverTimeData);
        sel->btnAddAllClick();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        // The mode was not touched, so the controller shown in the combo box is the target.
        form->ui->btnSetCardGroup->click();
        QCOMPARE(driver.seen.size(), 1);
        // The account reads as taken out of tried: none of the three holders reached controller 7,
        // and the next check wants them listed by number.
        QVERIFY2(driver.seen.first().contains("ID=7: 0/3"), qPrintable(driver.seen.first()));
        QVERIFY(driver.seen.first().contains("1, 2, 3"));
        // The button must be usable again after a failed run, so that the operator can repeat it.
        QVERIFY(form->ui->btnSetCardGroup->isEnabled());
        QVERIFY(form->isVisible()); // the form stays open
        form->close();
    }
};

QTEST_MAIN(TestBatchForms)
#include "tst_batchforms.moc"
