/*
 * Drives the console's designer, registers and dialogs through their real widgets, then checks
 * both what the widgets show and what the database holds. The tests that use the console seed
 * their rows first, start it next, and then call the forms' click handlers directly. Those
 * handlers open modal dialogs that block the caller, so the ModalDriver that answers them has to
 * exist before the click. State is shared through the base class's form and folder and through
 * globals such as PlanPicture, frmSite and DialogResult; a test that sets a global form pointer
 * deletes the form and clears the pointer itself.
 */
#include "ui_ControllerDialog.h" // first: a setupUi parameter would shadow the global form pointers
#include "ui_Main.h"
#include "ui_Map.h"
#include "ui_NameRegister.h"
#include "ui_SiteBrowse.h"

#include "DesignerSupport.h"

#include <QStyle>
#include <QStyleOptionComboBox>

#include "common/Language.h"
#include "console/ControllerDialog.h"
#include "console/Map.h"
#include "console/NameRegister.h"
#include "console/SiteBrowse.h"
#include "console/ViewUnit.h"

#include <QImage>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Answers the plan dialog with OK (or Cancel) and every question with the given button.
ModalDriver* answer(bool mapOk, QMessageBox::StandardButton reply, QStringList* questions) {
    // The lambda outlives this call, so mapOk, reply and the pointer are captured by value. The
    // list behind the pointer is not copied and must outlive the driver. The caller owns the
    // returned object.
    return new ModalDriver([=](QWidget* w) {
        if (auto* map = qobject_cast<TfrmMap*>(w)) {
            // OK goes through the button, so the dialog's own handling runs; Cancel rejects the
            // dialog directly.
            mapOk ? map->ui->btnOk->click() : map->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *questions << box->text();
            // button() returns null when the box does not offer the wanted reply, for example Yes
            // on a box with only OK. accept() then closes the box, as the test would otherwise
            // hang in its modal loop.
            box->button(reply) ? box->button(reply)->click() : box->accept();
        }
    });
}
} // namespace

// The plan list (add, delete, the plan dialog and its picture), the site and area registers, the
// site browser and the unit list.
class TestPlanList : public DesignerTestBase {
    Q_OBJECT

    // A picture file in the program folder, width x 2 pixels.
    QString picture(const QString& name, int width) {
        // The suffix of the name decides the format in which QImage saves. A failed save only
        // warns, so it shows up later as a failed check in the calling test. Two rows of pixels
        // keep even a very wide picture small.
        const QString file = m_dir->filePath(name);
        QImage image(width, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        if (!image.save(file))
            qWarning() << "picture not written:" << file;
        return file;
    }

    // A failed check inside startConsole() only returns from that function, so the failure is
    // looked up here before m_form is used.
    void startDesigning() {
        startConsole();
        if (!QTest::currentTestFailed())
            m_form->mnuDesignModeClick();
    }

private slots:
    // QtTest calls init() and cleanup() around each test function and each data row, so no test
    // starts with the folder or console of the one before.
    void init() { prepareFolder(); }
    void cleanup() { closeConsole(); }

    // The expected number is the lowest positive one missing from the list: 1 2 4 gives 3, and a
    // gap at the front counts too, so 2 3 gives 1. Without a gap it is one past the end. The lists
    // are given in ascending order.
    void firstFreeNumber_data() {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<int>("next");
        QTest::newRow("empty") << QList<int>{} << 1;
        QTest::newRow("1 2 4") << QList<int>{1, 2, 4} << 3;
        QTest::newRow("2 3") << QList<int>{2, 3} << 1;
        QTest::newRow("1 2 3") << QList<int>{1, 2, 3} << 4;
    }
    void firstFreeNumber() {
        QFETCH(QList<int>, stored);
        QFETCH(int, next);
        QCOMPARE(TfrmNameRegister::FirstFreeNumber(stored), next);
    }

    // Adding after the shown plan: the later plans move up with their units and links.
    void addAfterTheShownPlan() {
        // Plan 1 is already in the database. Controller 9 stands on plan 3 and the link on plan 1
        // leads to plan 3, so both have to follow when that plan becomes 4.
        seed([] {
            QVERIFY(addPlan(2));
            QVERIFY(addPlan(3));
            QVERIFY(addController(3, 9, 9, 10, 10));
            QVERIFY(addLink(1, 1, 3, 50, 50));
        });
        startDesigning();
        // The shown plan decides where the new one goes: with 2 shown it gets number 3, and the
        // old plan 3 moves to 4.
        m_form->LoadFloorPlan(2);
        QStringList questions;
        std::unique_ptr<ModalDriver> driver(answer(true, QMessageBox::Ok, &questions));
        m_form->btnAddClick();
        QCOMPARE(PlanPicture->MapNo, 3);
        QCOMPARE(PlanPicture->MapName, FloorPlanText + QStringLiteral(" #3"));
        QCOMPARE(ui->cmbFloorPlan->count(), 4);
        QCOMPARE(ui->cmbFloorPlan->currentIndex(), 2);
        // The status strip's plan list names the shown plan in full.
        QCOMPARE(ui->cmbMap->currentText(), QStringLiteral("(3):") + FloorPlanText + QStringLiteral(" #3"));
        {
            // Asks the style for the rectangle of the edit field and measures the text in the
            // combo box's own font. A text wider than that field would be cut off on screen,
            // although currentText() still returned it whole.
            QStyleOptionComboBox option;
            option.initFrom(ui->cmbMap);
            option.currentText = ui->cmbMap->currentText();
            const QRect field = ui->cmbMap->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                    QStyle::SC_ComboBoxEditField, ui->cmbMap);
            QVERIFY2(QFontMetrics(ui->cmbMap->font()).horizontalAdvance(ui->cmbMap->currentText()) <= field.width(),
                     qPrintable(ui->cmbMap->currentText()));
        }
        // The new plan 3 starts empty: controller 9 went to plan 4 with the old plan 3 and must
        // not appear here.
        QCOMPARE(units().size(), 0);
        QCOMPARE(value(QStringLiteral("SELECT MapNo FROM ControllerUnit WHERE ControllerID = 9")).toInt(), 4);
        QCOMPARE(value(QStringLiteral("SELECT LinkMapNo FROM LinkUnit")).toInt(), 4);
        // Cancelled: nothing written, the plan's values put back.
        driver.reset(answer(false, QMessageBox::Ok, &questions));
        m_form->btnAddClick();
        QCOMPARE(ui->cmbFloorPlan->count(), 4);
        QCOMPARE(PlanPicture->MapName, FloorPlanText + QStringLiteral(" #3"));
    }

    // Without any plan the shown number is 0 and editing is off, as there is nothing to edit. The
    // first plan added then gets number 1.
    void addToAnEmptySystem() {
        seed([] { QVERIFY(exec(QStringLiteral("DELETE FROM MapData"))); });
        startDesigning();
        QCOMPARE(PlanPicture->MapNo, 0);
        QVERIFY(!ui->btnEditSave->isEnabled());
        QStringList questions;
        std::unique_ptr<ModalDriver> driver(answer(true, QMessageBox::Ok, &questions));
        m_form->btnAddClick();
        QCOMPARE(PlanPicture->MapNo, 1);
        QCOMPARE(ui->cmbFloorPlan->count(), 1);
        // A list entry is the number in brackets, a colon and the name; the name offered for a new
        // plan ends in its number.
        QCOMPARE(ui->cmbFloorPlan->itemText(0), QStringLiteral("(1):") + FloorPlanText + QStringLiteral(" #1"));
    }

    // A plan with units asks with their numbers; its units go with it; links to it lead nowhere.
    void deleteAPlanWithUnits() {
        // The two links on plan 1 cover both outcomes of deleting plan 2: the first loses its
        // target, the second has to follow plan 3 down to 2.
        seed([] {
            QVERIFY(addPlan(2));
            QVERIFY(addPlan(3));
            QVERIFY(addController(2, 4, 4, 10, 10));
            QVERIFY(addLink(1, 1, 2, 50, 50));
            QVERIFY(addLink(1, 2, 3, 150, 50));
        });
        startDesigning();
        m_form->LoadFloorPlan(2);
        QStringList questions;
        std::unique_ptr<ModalDriver> driver(answer(true, QMessageBox::No, &questions));
        m_form->btnDelClick();
        // The text takes the controllers first, then the links: plan 2 holds one controller and no
        // link. The link that leads to it stands on plan 1 and is not counted.
        QCOMPARE(questions,
                 QStringList{GetMessageText(QStringLiteral("DeleteMapWithUnits"), CommonLanguageFile).arg(1).arg(0)});
        QCOMPARE(ui->cmbFloorPlan->count(), 3); // No: nothing changes
        // The list of questions is not cleared, so the second question is appended; the comparison
        // above has to come before it.
        driver.reset(answer(true, QMessageBox::Yes, &questions));
        m_form->btnDelClick();
        QCOMPARE(ui->cmbFloorPlan->count(), 2);
        QCOMPARE(PlanPicture->MapNo, 1);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit")).toInt(), 0);
        // A target of 0 is how a link that leads nowhere is stored.
        QCOMPARE(column(QStringLiteral("SELECT LinkMapNo FROM LinkUnit ORDER BY LinkNo")), (QList<int>{0, 2}));
        QVERIFY(link(0)->leadsNowhere());
        QVERIFY(!link(1)->leadsNowhere());

        // In run mode a press on the link that leads nowhere does nothing.
        m_form->mnuRunModeClick();
        // The spy is connected before the press, so a load started straight from the event would
        // be counted as well.
        QSignalSpy loads(m_form.data(), &TfrmORVALE::planLoaded);
        send(link(0), QEvent::MouseButtonPress, QPoint(3, 3));
        // A press starts its plan load from the event queue: once what was queued after the press
        // has run, a load it started would have run too.
        bool queued = false;
        QTimer::singleShot(0, this, [&queued] { queued = true; });
        // The waiting macro runs the event loop. A plain QVERIFY would not, and then neither the
        // timer nor a load queued by the press could run.
        QTRY_VERIFY(queued);
        QCOMPARE(loads.size(), 0);
        QCOMPARE(PlanPicture->MapNo, 1);
        QVERIFY(PlanPicture->isVisible());
        // The counterpart: the same kind of press on a link with a target does load its plan, so
        // the zero above does not come from presses that never arrive.
        send(link(1), QEvent::MouseButtonPress, QPoint(3, 3));
        QTRY_COMPARE(PlanPicture->MapNo, 2);
    }

    void deleteTheOnlyPlan() {
        // Nothing is added, so there is one plan without units and the question is the plain one
        // without counts.
        seed([] {});
        startDesigning();
        QStringList questions;
        std::unique_ptr<ModalDriver> driver(answer(true, QMessageBox::Yes, &questions));
        m_form->btnDelClick();
        QCOMPARE(questions, QStringList{GetMessageText(QStringLiteral("DeleteMap"), CommonLanguageFile)});
        QCOMPARE(ui->cmbFloorPlan->count(), 0);
        // Back to the state without a plan: number 0, picture hidden, and no plan dialog to open.
        QCOMPARE(PlanPicture->MapNo, 0);
        QVERIFY(!PlanPicture->isVisible());
        QVERIFY(!ui->btnMap->isEnabled());
    }

    // The plan dialog refuses pictures that cannot serve; OK writes name and picture.
    void planDialogPictures() {
        seed([] {});
        startDesigning();
        const QString good = picture(QStringLiteral("plan.png"), 40);
        const QString text = m_dir->filePath(QStringLiteral("notes.png"));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. The name ends in .png, so only the content can give it away.
        QFile(text).open(QIODevice::WriteOnly);
        picture(QStringLiteral("huge.png"), PlanPictures::MaxSide + 1); // wider than a plan may be; a small file
        QCOMPARE(PlanPictures::Check(m_dir->filePath(QStringLiteral("huge.png"))), PlanPictures::Verdict::TooLarge);
        QCOMPARE(PlanPictures::Check(text), PlanPictures::Verdict::NotImage);
        QCOMPARE(PlanPictures::Check(m_dir->filePath(QStringLiteral("gone.png"))), PlanPictures::Verdict::Missing);
        // The second argument is the longest path allowed. This one has 1 + 90 + 4 = 95 characters
        // against 80. No such file exists either, so the verdict shows that the length is tested
        // before the file is looked for.
        QCOMPARE(PlanPictures::Check(QStringLiteral("/") + QString(90, u'a') + QStringLiteral(".png"), 80),
                 PlanPictures::Verdict::PathTooLong);
        // Passes only while the test folder's path leaves room for the file name within 80
        // characters.
        QCOMPARE(PlanPictures::Check(good, 80), PlanPictures::Verdict::Ok);
        // The file size is held to its limit before anything is decoded (sparse files: no disk).
        for (const qint64 size : {PlanPictures::MaxFileBytes, PlanPictures::MaxFileBytes + 1}) {
            QFile big(m_dir->filePath(QStringLiteral("big.bmp")));
            // Truncate empties the file of the round before, and resize() sets the length without
            // writing any data.
            QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate) && big.resize(size));
            big.close();
            QCOMPARE(PlanPictures::Check(big.fileName()), size > PlanPictures::MaxFileBytes
                                                              ? PlanPictures::Verdict::TooLarge
                                                              : PlanPictures::Verdict::NotImage);
        }

        QStringList refusals;
        // Lives to the end of the test and answers message boxes only. The plan dialog below is
        // never run modally; its methods are called directly.
        ModalDriver closeBoxes([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                refusals << box->text();
                box->accept();
            }
        });
        TfrmMap dialog(PlanPicture);
        QVERIFY(!dialog.TakePicture(text));
        QVERIFY(!dialog.TakePicture(m_dir->filePath(QStringLiteral("huge.png"))));
        // One box for each refusal, in the order of the calls: the message, a line break and the
        // full path.
        QCOMPARE(refusals, (QStringList{GetMessageText(QStringLiteral("PictureNotReadable"), CommonLanguageFile) +
                                            u'\n' + text,
                                        GetMessageText(QStringLiteral("PictureTooLarge"), CommonLanguageFile) +
                                            u'\n' + m_dir->filePath(QStringLiteral("huge.png"))}));
        // A refused file must not stay behind in the dialog, or OK would store it.
        QVERIFY(dialog.PictureFile != text);
        QVERIFY(dialog.TakePicture(good));
        dialog.ui->edName->setText(QString(30, u'n')); // held to the column's width
        QCOMPARE(dialog.ui->edName->text().size(), 20);
        dialog.btnOkClick();
        QCOMPARE(PlanPicture->MapFile, good);
    }

    // Goes the whole way through the plan button: the handler opens the dialog, the driver fills
    // it in, and OK has to reach the MapData row, the plan list and the picture.
    void planDialogStoresTheRow() {
        seed([] {});
        startDesigning();
        const QString good = picture(QStringLiteral("plan.png"), 40);
        ModalDriver driver([&](QWidget* w) {
            if (auto* map = qobject_cast<TfrmMap*>(w)) {
                map->ui->edName->setText(QStringLiteral("Lobby"));
                map->TakePicture(good);
                map->ui->btnOk->click();
            }
        });
        m_form->btnMapClick();
        // Trimmed before comparing, so that padding from a fixed-width text column makes no
        // difference.
        QCOMPARE(value(QStringLiteral("SELECT MapName FROM MapData WHERE MapNo = 1")).toString().trimmed(),
                 QStringLiteral("Lobby"));
        QCOMPARE(value(QStringLiteral("SELECT MapFile FROM MapData WHERE MapNo = 1")).toString().trimmed(), good);
        QCOMPARE(ui->cmbFloorPlan->itemText(0), QStringLiteral("(1):Lobby"));
        QVERIFY(PlanPicture->PictureShown());
        // From edit mode (a double click on the plan) the plan buttons stay off afterwards.
        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 1);
        // The driver above is still alive and answers this dialog too, with the same name and
        // picture.
        m_form->PlanDblClick();
        QVERIFY(!ui->btnDel->isEnabled());
        QVERIFY(!ui->btnMap->isEnabled());
        QVERIFY(!ui->cmbFloorPlan->isEnabled());
    }

    // The site register: Add takes the first free number, only in edit mode.
    void siteRegister() {
        // Site 1 is there already, so with 2 and 4 the register starts with three rows and 3 is
        // the first free number.
        seed([] {
            QVERIFY(exec(QStringLiteral("INSERT INTO Site (SiteNo, SiteName, Description) VALUES (2, 'B', '')")));
            QVERIFY(exec(QStringLiteral("INSERT INTO Site (SiteNo, SiteName, Description) VALUES (4, 'D', '')")));
        });
        startConsole();
        frmSite = new TfrmSite;
        frmSite->show();
        frmSite->btnAddClick(); // not in edit mode: nothing
        QCOMPARE(frmSite->RowCount(), 3);
        frmSite->btnEditClick();
        QCOMPARE(int(frmSite->EditMode), 1);
        frmSite->btnAddClick();
        QCOMPARE(frmSite->RowCount(), 4);
        QCOMPARE(frmSite->CurrentNumber(), 3);
        QCOMPARE(value(QStringLiteral("SELECT SiteName FROM Site WHERE SiteNo = 3")).toString().trimmed(),
                 GetMessageText(QStringLiteral("Site"), CommonLanguageFile) + QStringLiteral(" #3"));
        // One deletion for each of the four rows. No driver is alive here, so a question would
        // block the test. The next Add then starts again at 1.
        for (int i = 0; i < 4; ++i)
            frmSite->btnDelClick();
        QCOMPARE(frmSite->RowCount(), 0);
        frmSite->btnAddClick();
        QCOMPARE(frmSite->CurrentNumber(), 1);
        // The test created the form, so it deletes it and clears the global, which would otherwise
        // point at a destroyed window.
        delete frmSite;
        frmSite = nullptr;

        // One area is stored already, so the new one is number 2.
        frmArea = new TfrmArea;
        frmArea->show();
        frmArea->btnEditClick();
        frmArea->btnAddClick();
        QCOMPARE(value(QStringLiteral("SELECT AreaName FROM Area WHERE AreaNo = 2")).toString().trimmed(),
                 GetMessageText(QStringLiteral("Area"), CommonLanguageFile) + QStringLiteral(" #2"));
        delete frmArea;
        frmArea = nullptr;
    }

    // The browser is found by the site's number: with sites 1, 2 and 4, picking 4 picks "D".
    void siteBrowseByNumber() {
        seed([] {
            QVERIFY(exec(QStringLiteral("INSERT INTO Site (SiteNo, SiteName, Description) VALUES (2, 'B', '')")));
            QVERIFY(exec(QStringLiteral("INSERT INTO Site (SiteNo, SiteName, Description) VALUES (4, 'D', '')")));
            QVERIFY(addController(1, 1, 1, 10, 10));
        });
        startEditing();
        TfrmController dialog(controller(0));
        int preselected = -1;
        // Held by pointer so that it can be dropped before the cancelling driver is created;
        // otherwise both would answer the second dialog.
        auto pick = std::make_unique<ModalDriver>([&](QWidget* w) {
            if (auto* browse = qobject_cast<TfrmSiteBrowse*>(w)) {
                // Read before selectRow() changes the selection. Row 2 counts from 0 and is site
                // 4, so a mix-up of row and number would show.
                preselected = browse->SelectedSiteNo();
                browse->ui->dgDB->selectRow(2);
                browse->ui->btnOk->click();
            }
        });
        dialog.ui->cmbSite->setCurrentIndex(1); // site 2
        dialog.btnSiteClick();
        QCOMPARE(preselected, 2);
        QCOMPARE(dialog.ui->cmbSite->currentText(), QStringLiteral("D"));
        pick.reset();
        ModalDriver cancel([&](QWidget* w) {
            if (auto* browse = qobject_cast<TfrmSiteBrowse*>(w))
                browse->ui->btnCancel->click();
        });
        // After Cancel both globals are 0 and the combo box keeps the earlier choice.
        dialog.btnSiteClick();
        QCOMPARE(DialogResult, uint8_t(0));
        QCOMPARE(DialogValue, 0);
        QCOMPARE(dialog.ui->cmbSite->currentText(), QStringLiteral("D"));
    }

    void viewUnitLists() {
        // Two controllers but one link, so the row count tells which of the lists is shown.
        seed([] {
            QVERIFY(addController(1, 1, 1, 10, 10));
            QVERIFY(addController(1, 2, 2, 10, 10));
            QVERIFY(addLink(1, 1, 1, 50, 50));
        });
        startConsole();
        frmViewUnit = new TfrmViewUnit;
        frmViewUnit->show();
        QCOMPARE(frmViewUnit->RowCount(), 2);
        frmViewUnit->btnLinkClick();
        QCOMPARE(frmViewUnit->RowCount(), 1);
        delete frmViewUnit;
        frmViewUnit = nullptr;
    }
};

// The tests need real widgets, so this main creates a full application object. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPlanList)
#include "tst_planlist.moc"
