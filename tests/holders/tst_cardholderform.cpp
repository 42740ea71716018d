/*
 * Runs the real forms against a scratch database and, where a test needs door controllers, against
 * simulated ones. Each test inserts its rows, opens a form, works its widgets or calls its
 * handlers, and then compares what the widgets show with what the tables and the simulated
 * controllers hold. init() builds the database, the edit right and the message-box driver before
 * each test, and cleanup() takes them down again, so no test relies on another's rows. The forms
 * also read program-wide values such as CurrentUserNo, CurrentCardNo and DialogValue, which have
 * to be set before the form that uses them is shown.
 */
#include "ui_CardGroup.h"
#include "ui_CardHolder.h"
#include "ui_Department.h"
#include "ui_HolderData.h"

// Before the program-wide values: a band kind shares a name with one of them.
#include "reports/FastReport.h"
#include "reports/ReportPreview.h"

#include "support/DriverRows.h"
#include "support/HolderTestSupport.h"
#include "support/ModalDriver.h"
#include "support/PastedText.h"
#include "support/ProgramFixture.h"
#include "support/ReportHost.h"

#include "comm/RS485.h"
#include "common/SqlDialect.h"
#include "holders/CardGroup.h"
#include "holders/CardGroups.h"
#include "holders/CardHolder.h"
#include "holders/Department.h"
#include "holders/HolderData.h"

#include <QImage>
#include <QSqlQueryModel>
#include <QtTest>

#include <memory>

// The card-holder register, the department register, the holder pop-up and the card group form
// as an operator uses them, on SQLite and MariaDB; controllers are the simulator on loopback.
class TestCardHolderForm : public QObject {
    Q_OBJECT
    ProgramFixture m_db;
    // Every form gets this link from open(), but simulated controllers stand behind it only in
    // tests that call controllers().
    HolderTest::LoopbackControllers m_loop;
    // Borrowed from m_loop, which owns the simulator: set by controllers(), null again after
    // cleanup().
    ControllerSim* m_sim = nullptr;
    // Rebuilt for each test, so its list of seen boxes starts empty. Within a test the count only
    // grows, which is why later checks expect 2 where an earlier one expected 1.
    std::unique_ptr<ModalDriver> m_boxes;

    // Sets the right for every user level, since the UPDATE has no WHERE. The tests use 3 for may
    // change and 1 for may only open. A failing QVERIFY in this or another helper returns from the
    // helper alone, and the calling test goes on.
    static void right(int value) {
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE SystemUserLevel SET CardHolder = %1, Department = %1").arg(value)));
    }
    // Stores a card with the program's default values. An empty holder keeps the default name, so
    // card(4) is stored as "Holder #4".
    static void card(int no, const QString& holder = QString(), int department = 1) {
        CardRecord c = CardStore::defaults(no);
        if (!holder.isEmpty())
            c.Holder = holder;
        c.DepartmentNo = department;
        bool taken = false;
        QString error;
        QVERIFY2(CardStore::insert(c, &taken, &error), qPrintable(error));
    }
    // Reads a card back through CardStore rather than through the form. Callers that must tell a
    // missing row from a stored one pass found.
    static CardRecord stored(int no, bool* found = nullptr) {
        CardRecord c;
        bool f = false;
        QString error;
        CardStore::load(no, &c, &f, &error);
        if (found)
            *found = f;
        return c;
    }
    // Has to run before a test sets faults or cards on m_sim, which is null until then. The
    // simulator works in the fixture's directory, so the database must already be open.
    void controllers(const QList<int>& ids) {
        QString error;
        QVERIFY2(m_loop.start(ids, m_db.dir->path(), {}, 0, &error), qPrintable(error));
        m_sim = m_loop.sim.get();
    }
    QStringList boxes() const { return m_boxes->seen; }
    // The engine is set before the form is shown. The caller owns the form as a local, so it is
    // destroyed when the test function returns, before cleanup() stops the link and closes the
    // database under it.
    std::unique_ptr<TfrmCardHolder> open() {
        auto f = std::make_unique<TfrmCardHolder>();
        f->setEngine(&m_loop.link);
        f->show();
        return f;
    }
    static void editMode(TfrmCardHolder& f) {
        // The Edit button is a toggle: a click in edit mode would leave it, so it is pressed only
        // when the form is not there yet.
        if (f.FormMode != 2)
            f.ui->btnEdit->click();
        QCOMPARE(f.FormMode, 2);
    }
    static int gridRows(TfrmCardHolder& f) { return f.ui->dgCard->model()->rowCount(); }
    // Column 0 holds the card number, and the list keeps the order shown, so it serves to check
    // both filtering and sorting.
    static QList<int> gridCards(TfrmCardHolder& f) {
        QList<int> out;
        for (int r = 0; r < gridRows(f); ++r)
            out << f.ui->dgCard->model()->index(r, 0).data().toInt();
        return out;
    }

private slots:
    // Global data: Qt Test runs every test function once for each driver row added here, and
    // init() fetches the row's mysql flag.
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
        // The placeholder picture goes into the fixture's directory, where
        // emptyRegisterOffersCardOne and holderPopup expect the forms to find it.
        QFile::copy(qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/NoPhoto.bmp"),
                    m_db.dir->filePath(QStringLiteral("NoPhoto.bmp")));
        CurrentUserNo = 1;
        right(3);
        // A modal box holds up the click that raised it until someone closes it, so the driver
        // accepts each message box. Other windows are left alone.
        m_boxes = std::make_unique<ModalDriver>([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        TfrmCardHolder::hooks = TfrmCardHolder::Hooks();
    }
    // Qt Test calls this after a failed test too. The controllers stop first because they were
    // started in the directory that belongs to the database fixture.
    void cleanup() {
        m_loop.stop();
        m_sim = nullptr;
        m_boxes.reset();
        // The hooks are static and outlive the form. Several tests install lambdas that capture
        // their own locals by reference, so leaving one in place would let the next test call into
        // variables that no longer exist.
        TfrmCardHolder::hooks = TfrmCardHolder::Hooks();
        m_db.close();
    }

    // With no cards stored, the first free number is 1, and the suggested staff, holder and
    // description texts are built from it.
    void emptyRegisterOffersCardOne() {
        auto f = open();
        QCOMPARE(f->ui->edAddCardNo->text(), QStringLiteral("1"));
        QCOMPARE(f->ui->edAddStaff->text(), QStringLiteral("Staff #1"));
        QCOMPARE(f->ui->edAddHolder->text(), QStringLiteral("Holder #1"));
        QCOMPARE(f->ui->edAddDescription->text(), QStringLiteral("Card #1"));
        QCOMPARE(f->ui->edAddCardID->text(), QStringLiteral("00000000"));
        QCOMPARE(f->ui->edAddPIN->text(), QStringLiteral("6394"));
        QCOMPARE(f->ui->pnlCount->text(), QStringLiteral("0"));
        QVERIFY(!f->ui->imgPhoto->pixmap().isNull()); // NoPhoto.bmp
        QVERIFY(!f->ui->btnDownload->isEnabled());
        QCOMPARE(f->windowTitle(), QStringLiteral("Card Holder"));
        // The yellow progress panel's message reads black, also while the register is disabled.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
            const QPalette p = f->ui->pnMsg->palette();
            QCOMPARE(p.color(group, QPalette::Window), QColor(Qt::yellow));
            // lightness() runs from 0 to 255, so below 64 accepts any near-black and not just pure
            // black.
            QVERIFY2(p.color(group, QPalette::WindowText).lightness() < 64,
                     qPrintable(p.color(group, QPalette::WindowText).name()));
        }
    }

    void addTakesTheFirstGapAndSelectsTheNewCard() {
        // The gap at 4 is what tells "first free number" from "highest plus one", which would
        // offer 6.
        for (int n : {1, 2, 3, 5})
            card(n);
        auto f = open();
        QCOMPARE(f->ui->edAddCardNo->text(), QStringLiteral("4"));
        editMode(*f);
        f->ui->btnAdd->click();
        bool found = false;
        const CardRecord c = stored(4, &found);
        QVERIFY(found);
        QCOMPARE(c.Holder, QStringLiteral("Holder #4"));
        QCOMPARE(c.PIN, 6394);
        QCOMPARE(c.Enabled, 1);
        QCOMPARE(f->currentCardNo(), 4);
        // Cards 1 to 5 are now all taken, so the page moves on to 6 and renews its suggested texts
        // to match.
        QCOMPARE(f->ui->edAddCardNo->text(), QStringLiteral("6"));
        QCOMPARE(f->ui->edAddHolder->text(), QStringLiteral("Holder #6"));
        QVERIFY(boxes().isEmpty());
    }

    void addRefusesBeforeWriting_data() {
        QTest::addColumn<QString>("cardNo");
        QTest::addColumn<QString>("cardID");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("message");
        // Each row spoils one field and keeps the others valid, so the expected message can come
        // only from that field's check. 2001 and 0 lie just outside the accepted range of 1 to
        // 2000.
        QTest::newRow("2001") << "2001" << "00000000" << QDate(2099, 12, 31) << "card number is out of range";
        QTest::newRow("0") << "0" << "00000000" << QDate(2099, 12, 31) << "card number is out of range";
        QTest::newRow("end before start") << "7" << "00000000" << QDate(1999, 1, 1) << "end is before the start";
        QTest::newRow("card ID not hex") << "7" << "12G4" << QDate(2099, 12, 31) << "hexadecimal";
    }
    void addRefusesBeforeWriting() {
        QFETCH(QString, cardNo);
        QFETCH(QString, cardID);
        QFETCH(QDate, end);
        QFETCH(QString, message);
        auto f = open();
        editMode(*f);
        f->ui->edAddCardNo->setText(cardNo);
        f->ui->edAddCardID->setText(cardID);
        f->ui->dtAddEndDate->setDate(end);
        f->ui->btnAdd->click();
        // QTRY_COMPARE keeps processing events while it waits, so a box that appears only after
        // click() has returned is still counted.
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY2(boxes().first().contains(message), qPrintable(boxes().first()));
        // The refusal must come before the insert: no row is left behind, and the panel is usable
        // again for a corrected try.
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Card")), 0);
        QVERIFY(f->ui->pnCtrl->isEnabled());
    }

    // Text pasted at a field's length limit, which the field cuts by UTF-16 units, is stored as
    // whole characters: the bytes the database holds read back as valid UTF-8 equal to the text.
    void textAtItsWidthIsStoredWhole_data() {
        QTest::addColumn<bool>("editPage");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("holder"); // 20 wide
        QTest::addColumn<QString>("staff");  // 16 wide
        const QString& grin = PastedText::Grin;
        // The apostrophe here and the double quote added in the first row would break a statement
        // that pasted the text between SQL quotes.
        const QString name = QStringLiteral("O'Brien");
        const QString cjk = QString::fromUtf8("\xE9\x99\xB3");
        for (const bool edit : {false, true}) {
            const char* page = edit ? "edit page" : "add page";
            // Widths count UTF-16 units, and an emoji takes two. The name is 7 units, the quote 1
            // and six emoji 12, exactly 20 for the holder; four emoji give 7 + 1 + 8 = 16 for the
            // staff field.
            QTest::addRow("%s: emoji filling the width", page)
                << edit << name + u'"' + grin.repeated(6) << name + u'"' + grin.repeated(6)
                << name + u'"' + grin.repeated(4);
            // Seven emoji after the name make 7 + 14 = 21 units, so a cut at 20 splits the last
            // one. The half must be dropped, leaving six (19 units). For staff, 7 + 8 = 15 fits,
            // while a fifth emoji would need 17.
            QTest::addRow("%s: emoji across the width", page)
                << edit << name + grin.repeated(7) << name + grin.repeated(6) << name + grin.repeated(4);
            // One unit per character, but three bytes each in UTF-8: a limit counted in bytes
            // would cut far too early. The trailing x is the 21st unit and has to go.
            QTest::addRow("%s: one unit each", page)
                << edit << cjk.repeated(20) + QStringLiteral("x") << cjk.repeated(20) << cjk.repeated(16);
        }
    }
    void textAtItsWidthIsStoredWhole() {
        QFETCH(bool, editPage);
        QFETCH(QString, pasted);
        QFETCH(QString, holder);
        QFETCH(QString, staff);
        // The edit page needs a card to edit. The add page creates card 1 itself, being the first
        // number offered on an empty register, so the checks below can read card 1 in both cases.
        if (editPage)
            card(1);
        auto f = open();
        editMode(*f);
        const auto paste = [&](QLineEdit* e) { PastedText::paste(e, pasted); };
        if (editPage) {
            paste(f->ui->edHolder);
            paste(f->ui->edStaff);
            // The handlers are called by hand in the order an operator causes them, first the
            // change and then leaving the field; after that the row is expected to hold the edit.
            f->edCardNoChange();
            f->edCardNoExit();
        } else {
            paste(f->ui->edAddHolder);
            paste(f->ui->edAddStaff);
            paste(f->ui->edShowText2);
            f->ui->btnAdd->click();
        }
        QVERIFY(boxes().isEmpty());
        const auto storedText = [](const char* column) {
            return PastedText::stored(QLatin1String(column), QStringLiteral("Card WHERE CardNo = 1"));
        };
        QCOMPARE(storedText("Holder"), holder);
        QCOMPARE(storedText("Staff"), staff);
        // The display text was pasted on the add page only. The last check reads the holder
        // through CardStore as well, so the form's own way of loading is covered besides the raw
        // column.
        if (!editPage)
            QCOMPARE(storedText("ShowText"), holder);
        QCOMPARE(stored(1).Holder, holder);
    }

    void takenNumberShowsThatCard() {
        card(1, QStringLiteral("Ann"));
        card(2, QStringLiteral("Bob"));
        auto f = open();
        editMode(*f);
        f->ui->edAddCardNo->setText(QStringLiteral("2"));
        f->ui->edAddHolder->setText(QStringLiteral("Cid"));
        f->ui->btnAdd->click();
        QCOMPARE(stored(2).Holder, QStringLiteral("Bob"));
        // Adding a taken number must not overwrite its owner. Instead the grid narrows to card 2,
        // so the operator sees who has it.
        QCOMPARE(gridCards(*f), QList<int>{2});
        QCOMPARE(f->ui->edAddHolder->text(), QStringLiteral("Cid")); // the page keeps what was typed
    }

    void cardNumberFieldChecksBothEnds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2000") << "2000" << true;
        QTest::newRow("2001") << "2001" << false;
        QTest::newRow("0") << "0" << false;
    }
    void cardNumberFieldChecksBothEnds() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        auto f = open();
        editMode(*f);
        f->ui->edAddCardNo->setText(typed);
        // setText moves no focus, so the exit handler that checks the number is called directly.
        f->edAddCardNoExit();
        QCOMPARE(f->ui->btnAdd->isEnabled(), accepted);
        // A refused number is cleared and Add is disabled; an accepted one stays in the box.
        QCOMPARE(f->ui->edAddCardNo->text().isEmpty(), !accepted);
        if (!accepted)
            QTRY_COMPARE(boxes().size(), 1);
    }

    void keyFilters() {
        auto f = open();
        editMode(*f);
        f->ui->edAddPIN->clear();
        // keyClicks sends real key events, which the filter needs; setText would bypass it.
        QTest::keyClicks(f->ui->edAddPIN, QStringLiteral("1x3"));
        // A key that is not allowed is replaced by 0, not dropped: 1x3 becomes 103. The card ID
        // box below does the same and also raises letters to upper case, so ab9z becomes AB90.
        QCOMPARE(f->ui->edAddPIN->text(), QStringLiteral("103"));
        f->ui->edAddCardID->clear();
        QTest::keyClicks(f->ui->edAddCardID, QStringLiteral("ab9z"));
        QCOMPARE(f->ui->edAddCardID->text(), QStringLiteral("AB90"));
        // The holder name fills the show text until the show text itself is typed into.
        f->ui->edAddHolder->clear();
        QTest::keyClicks(f->ui->edAddHolder, QStringLiteral("Eve"));
        QCOMPARE(f->ui->edShowText2->text(), QStringLiteral("Eve"));
        // Typing into the show text ends the copying: the holder then becomes "Evel" while the
        // show text stays "Eve!".
        QTest::keyClicks(f->ui->edShowText2, QStringLiteral("!"));
        QTest::keyClicks(f->ui->edAddHolder, QStringLiteral("l"));
        QCOMPARE(f->ui->edShowText2->text(), QStringLiteral("Eve!"));
    }

    void enabledBoxIsStoredAlone() {
        card(3);
        auto f = open();
        editMode(*f);
        QVERIFY(f->ui->chkEnabled->isChecked());
        // The click alone must store the flag: no change or exit handler is called before the row
        // is read back.
        f->ui->chkEnabled->click(); // nothing else edited
        QCOMPARE(stored(3).Enabled, 0);
        f->ui->chkEnabled->click();
        QCOMPARE(stored(3).Enabled, 1);
    }

    void editPageWritesBackAndRefusesBadValues() {
        card(3);
        auto f = open();
        editMode(*f);
        f->ui->edHolder->setText(QStringLiteral("Renamed"));
        f->edCardNoChange();
        f->edCardNoExit();
        QCOMPARE(stored(3).Holder, QStringLiteral("Renamed"));
        // setText gets past the key filter, so the check on leaving the field is the one that must
        // refuse this value.
        f->ui->edCardID->setText(QStringLiteral("XYZ")); // pasted
        f->edCardNoChange();
        f->edCardNoExit();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().contains(QStringLiteral("hexadecimal")));
        QCOMPARE(stored(3).CardID, QStringLiteral("00000000"));
        QCOMPARE(f->ui->edCardID->text(), QStringLiteral("00000000")); // shows what is stored
        // Dates: the end before the start is refused; an expired period disables the card.
        f->ui->dtEndDate->setDate(QDate(1999, 1, 1));
        f->edCardNoChange();
        f->dtEndDateExit();
        QTRY_COMPARE(boxes().size(), 2);
        QCOMPARE(stored(3).ExpiredDate, QDate(2099, 12, 31));
        // Yesterday is past on whatever day the test runs, and a start in 2000 keeps the period in
        // order, so expiry is the only reason left to disable the card.
        f->ui->dtEndDate->setDate(QDate::currentDate().addDays(-1));
        f->ui->dtStartDate->setDate(QDate(2000, 1, 1));
        f->edCardNoChange();
        f->dtEndDateExit();
        QCOMPARE(stored(3).ExpiredDate, QDate::currentDate().addDays(-1));
        QCOMPARE(stored(3).Enabled, 0);
        QVERIFY(!f->ui->chkEnabled->isChecked());
    }

    void anEditKeepsWhatTheOperatorDidNotChange() {
        // A display text as wide as the controller takes it, and a card with empty validity dates
        // shown after an expired one (whose dates the pickers would otherwise carry over).
        card(3);
        card(4);
        // Exactly 20 characters, so a display box even one character shorter would cut the text
        // and the next save would store the loss.
        const QString showText = QStringLiteral("Twenty characters 20");
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE Card SET ShowText = ? WHERE CardNo = 4"), {showText}));
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE Card SET StartDate = NULL, ExpiredDate = NULL, "
                                                    "Enabled = 1 WHERE CardNo = 4")));
        // The two databases may hold a day differently, so the value is made by the dialect of the
        // open connection.
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE Card SET ExpiredDate = ?, Enabled = 0 WHERE CardNo = 3"),
                                     {SqlDialect(frmSysLib->adoConn).dayValue(QDate::currentDate().addDays(-3))}));
        auto f = open();
        editMode(*f);
        QCOMPARE(f->currentCardNo(), 3);
        // Card 3 was shown first, so the pickers hold its dates when the selection moves to card
        // 4, whose own dates are NULL. Saving what the pickers show would write card 3's expired
        // date into card 4 and disable it.
        f->ui->dgCard->setCurrentIndex(f->ui->dgCard->model()->index(1, 0));
        QCOMPARE(f->currentCardNo(), 4);
        // The box holds what the column holds.
        QCOMPARE(f->ui->edShowText->maxLength(), CardStore::ShowTextWidth);
        QCOMPARE(f->ui->edShowText->text(), showText);
        f->ui->edHolder->setText(QStringLiteral("Renamed"));
        f->edCardNoChange();
        f->edCardNoExit();
        CardRecord c = stored(4);
        QCOMPARE(c.Holder, QStringLiteral("Renamed"));
        QCOMPARE(c.ShowText, showText);
        QCOMPARE(c.Enabled, 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Card WHERE CardNo = 4 AND StartDate IS NULL AND "
                                           "ExpiredDate IS NULL")),
                 1);
        // Leaving a picker without changing it keeps the empty dates too.
        f->ui->edPosition->setText(QStringLiteral("Guard"));
        f->edCardNoChange();
        f->dtEndDateExit();
        QCOMPARE(stored(4).PositionName, QStringLiteral("Guard"));
        QCOMPARE(stored(4).Enabled, 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Card WHERE CardNo = 4 AND ExpiredDate IS NULL")), 1);
        // A date the operator sets is stored and decides the validity.
        f->ui->dtStartDate->setDate(QDate(2001, 1, 1));
        f->ui->dtEndDate->setDate(QDate::currentDate().addDays(-1));
        f->edCardNoChange();
        f->dtEndDateExit();
        QCOMPARE(stored(4).ExpiredDate, QDate::currentDate().addDays(-1));
        QCOMPARE(stored(4).Enabled, 0);
        QCOMPARE(stored(4).ShowText, showText);
    }

    void viewModeRefusesChanges() {
        card(3);
        auto f = open();
        QVERIFY(f->ui->edHolder->isReadOnly());
        // Access Group is there for the edit right in view mode too; its click is refused there.
        QVERIFY(f->ui->btnGroup->isEnabled());
        f->ui->btnGroup->click();
        // The pointer is still null, so the refused click created no card group form.
        QVERIFY(!frmCardGroup);
        f->ui->btnDel->click();
        // Called as a handler, so the refusal is checked in the code behind the button and not
        // just in the button's state.
        f->btnPhotoClick();
        bool found = false;
        stored(3, &found);
        QVERIFY(found);
        right(1); // may open, may not change
        // The first form was opened with the full right, so a second one is opened to show how the
        // buttons start under the lower right.
        auto g = open();
        QVERIFY(!g->ui->btnEdit->isEnabled());
        QVERIFY(!g->ui->btnAdd->isEnabled());
        QVERIFY(!g->ui->btnDel->isEnabled());
        QVERIFY(!g->ui->btnGroup->isEnabled());
    }

    void photo() {
        card(3);
        const QString good = m_db.dir->filePath(QStringLiteral("face.png"));
        QImage img(40, 50, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(good));
        // A picture's extension on plain text: the file has to be refused for its content, since
        // the name looks right.
        const QString text = m_db.dir->filePath(QStringLiteral("notes.png"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("not a picture");
        t.close();
        QString pick;
        // Captures pick by reference, so assigning to pick decides what the next click on the
        // photo button "chooses".
        TfrmCardHolder::hooks.pickPhoto = [&pick](QWidget*) { return pick; };
        auto f = open();
        editMode(*f);
        pick = good;
        f->ui->btnPhoto->click();
        QCOMPARE(stored(3).Photo, good);
        for (const QString& bad : {text, m_db.dir->filePath(QStringLiteral("missing.jpg"))}) {
            pick = bad;
            f->ui->btnPhoto->click();
            QCOMPARE(stored(3).Photo, good); // the picture stays
        }
        // One box for each bad file, the unreadable one and the missing one. The good picture
        // raised none.
        QTRY_COMPARE(boxes().size(), 2);
        f->ui->btnClearPhoto->click();
        QCOMPARE(stored(3).Photo, QString());
    }

    // A name pasted into the search key at its limit (the holder field's) finds the holder the
    // register stored from the same paste.
    void searchKeyPastedAtItsLimit() {
        card(1, PastedText::wholeWithin(20));
        card(2, QStringLiteral("Bob"));
        auto f = open();
        f->ui->rabHolder->setChecked(true);
        PastedText::paste(f->ui->edtKey, PastedText::acrossLimit(20));
        // The box holds the raw cut, which can end in half a character, while the stored name has
        // whole characters only. The search must reduce the key in the same way or it would not
        // find card 1.
        QCOMPARE(f->ui->edtKey->text(), PastedText::cutAtLimit(20));
        f->ui->btnSearch->click();
        QCOMPARE(gridCards(*f), (QList<int>{1}));
        QVERIFY(boxes().isEmpty());
    }

    void searchAndPrintTheRowsInForce() {
        card(1, QStringLiteral("Ann"));
        // Card 2 is in department 2 so that the two orders differ: by card number the Bobs are 2,
        // 3, but by department they are 3, 2.
        card(2, QStringLiteral("Bob"), 2);
        card(3, QStringLiteral("Bob"));
        QString printed;
        QVariantList binds;
        // The print hook receives the query and its bind values, not rows. The test runs them
        // itself below, which proves that they are complete and select the same holders as the
        // grid.
        TfrmCardHolder::hooks.print = [&](TfrmCardHolder*, const QString& sql, const QVariantList& b) {
            printed = sql;
            binds = b;
            return true;
        };
        auto f = open();
        f->ui->rabHolder->setChecked(true);
        f->ui->edtKey->setText(QStringLiteral("Bob"));
        f->ui->btnSearch->click();
        QCOMPARE(gridCards(*f), (QList<int>{2, 3}));
        QCOMPARE(f->ui->pnlCount->text(), QStringLiteral("2"));
        f->ui->btnPrint->click();
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(printed);
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        QVERIFY(q.exec());
        QList<int> rows;
        while (q.next())
            rows << q.value(QStringLiteral("CardNo")).toInt();
        QCOMPARE(rows, (QList<int>{3, 2})); // department, then card number
        // An empty key: the message, and all holders again.
        f->ui->edtKey->clear();
        f->ui->btnSearch->click();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().contains(QStringLiteral("key value")));
        QVERIFY(f->ui->rabAll->isChecked());
        QCOMPARE(gridRows(*f), 3);
        f->ui->rabCardNo->setChecked(true);
        f->ui->edtKey->setText(QStringLiteral("99"));
        f->ui->btnSearch->click();
        // A search that finds nothing also raises a box, the second one here, and leaves the grid
        // empty instead of falling back to all holders.
        QTRY_COMPARE(boxes().size(), 2);
        QCOMPARE(gridRows(*f), 0);
        // A title click sorts descending, a second one ascending.
        f->ui->rabAll->setChecked(true);
        f->ui->btnSearch->click();
        f->dgCardTitleClick(2);
        QCOMPARE(gridCards(*f).first(), 2);
        f->dgCardTitleClick(2);
        QCOMPARE(gridCards(*f).first(), 1);
        // The department filter.
        f->ui->cmbDept->setCurrentIndex(f->ui->cmbDept->findText(QStringLiteral("1:"), Qt::MatchStartsWith));
        f->cmbDeptCloseUp();
        QCOMPARE(gridCards(*f), (QList<int>{1, 3}));
    }

    void printWithoutReportLayerSaysSo() {
        auto f = open();
        // init() cleared the print hook and this test sets up no report host, so printing ends in
        // a message.
        f->ui->btnPrint->click();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().contains(QStringLiteral("not in this version")));
    }

    void printedListShowsTheCurrentSearch() {
        card(1, QStringLiteral("Ann"));
        card(2, QStringLiteral("Bob"), 2);
        card(3, QStringLiteral("Bob"));
        QVERIFY(CopyProgramTemplates({QStringLiteral("CardHolder.frf")}));
        const auto host = ScopedReportHost();
        {
            // The inner block ends the form's life before the report host goes away.
            auto f = open();
            f->ui->rabAll->setChecked(true);
            // All holders are searched first and the Bobs second, so a report still using the
            // earlier search would show Ann and fail below.
            f->ui->btnSearch->click();
            f->ui->rabHolder->setChecked(true);
            f->ui->edtKey->setText(QStringLiteral("Bob"));
            f->ui->btnSearch->click();
            f->ui->btnPrint->click();
            QTRY_VERIFY(frmFastReportView->isVisible());
            const auto& report = frmFastReportView->frPreview1->Report();
            QCOMPARE(report.pages.size(), 1);
            const QStringList texts = report.pages.at(0).Texts();
            QVERIFY(texts.contains(QStringLiteral("Card Holder List")));
            QCOMPARE(texts.count(QStringLiteral("Bob")), 2);
            QVERIFY(!texts.contains(QStringLiteral("Ann")));
            QVERIFY(boxes().isEmpty());
        }
    }

    void downloadNamesTheSilentController() {
        controllers({1, 2});
        card(4);
        // Controller 2 gives no answer to HA while controller 1 works normally, so the box must
        // name the one and leave out the other.
        m_sim->setFaultFor(2, "HA", ControllerSim::Fault::Silent);
        auto f = open();
        editMode(*f);
        f->ui->btnDownload->click();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY2(boxes().first().contains(QStringLiteral("002 Door 2")), qPrintable(boxes().first()));
        QVERIFY(!boxes().first().contains(QStringLiteral("001")));
        QCOMPARE(f->processMessage(), QStringLiteral("ID:2  Error:1"));
        // The record is the card ID padded to ten digits (0000000000), a 1, the PIN 6394 and a
        // closing 1. Controller 1 received it in full although controller 2 failed.
        QCOMPARE(m_sim->card(1, 4), std::string("0000000000163941"));
        QCOMPARE(CurrentCardNo, 4);
        // The progress panel has to give way to the card panel after a partly failed download too,
        // or the register would stay locked.
        QVERIFY(f->ui->pnCard->isEnabled());
        QVERIFY(!f->ui->pnProcess->isVisible());
    }

    void uploadWithoutReplySaysNothingChanged() {
        controllers({1});
        card(4);
        // A reply does arrive, but its CRC is wrong. It must count as no reply, so the stored card
        // stays as it was.
        m_sim->setFaultFor(1, "HA", ControllerSim::Fault::BadCrc);
        auto f = open();
        editMode(*f);
        f->ui->btnUpload->click();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().contains(QStringLiteral("not changed")));
        QCOMPARE(stored(4).CardID, QStringLiteral("00000000"));
        m_sim->setFault(1, ControllerSim::Fault::None);
        // Read by position: ten digits of card ID (00ABCDEF12), a 1, the PIN 2345 and a closing 1.
        // These are the ID and PIN expected in the table below.
        m_sim->setCard(1, 4, "00ABCDEF12123451");
        f->ui->btnUpload->click();
        QTRY_COMPARE(stored(4).CardID, QStringLiteral("00ABCDEF12"));
        QCOMPARE(f->ui->edCardID->text(), QStringLiteral("00ABCDEF12"));
        QCOMPARE(stored(4).PIN, 2345);
    }

    void deleteNamesControllersThatMayHoldTheCard() {
        controllers({1, 2});
        card(4);
        card(5);
        card(6);
        QVERIFY(HolderTest::addCardGroupRow(5, 1, 1, 1));
        m_sim->setCard(1, 5, "0000000000163941");
        m_sim->setCard(2, 5, "0000000000163941");
        // Controller 2 does not carry out HC, so its copy of card 5 survives the delete;
        // controller 1 removes its own.
        m_sim->setFaultFor(2, "HC", ControllerSim::Fault::Deaf);
        auto f = open();
        editMode(*f);
        f->ui->dgCard->setCurrentIndex(f->ui->dgCard->model()->index(1, 0));
        QCOMPARE(f->currentCardNo(), 5);
        f->ui->btnDel->click();
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY2(boxes().first().contains(QStringLiteral("002 Door 2")), qPrintable(boxes().first()));
        QVERIFY(!boxes().first().contains(QStringLiteral("001 Door 1")));
        // Controller 2 may still let the card through: the holder stays findable, disabled, with
        // its access rows and a card change record naming the controller.
        bool found = false;
        const CardRecord kept = stored(5, &found);
        QVERIFY(found);
        QCOMPARE(kept.Enabled, 0);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup WHERE CardNo = 5")), 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroupScheduleLog WHERE CardNo = 5 AND "
                                           "ChangeContent LIKE '%002%'")),
                 1);
        // An empty string means the controller does not hold the card.
        QCOMPARE(m_sim->card(1, 5), std::string());
        QVERIFY(!m_sim->card(2, 5).empty());
        QCOMPARE(f->currentCardNo(), 5);
        // The controller hears again: Delete repeated removes the card there and the rows here.
        m_sim->setFault(2, ControllerSim::Fault::None);
        f->ui->btnDel->click();
        // Still the one box from the first attempt: the repeated delete succeeded without a
        // message.
        QCOMPARE(boxes().size(), 1);
        stored(5, &found);
        QVERIFY(!found);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup WHERE CardNo = 5")), 0);
        QCOMPARE(m_sim->card(2, 5), std::string());
        QCOMPARE(f->currentCardNo(), 6); // the same row position
    }

    void readerSaysNotBuiltUntilHooked() {
        card(1);
        auto f = open();
        editMode(*f);
        // isVisibleTo asks whether the button would show whenever the form does, so the answer
        // does not depend on the window really being on screen.
        QVERIFY(f->ui->btnMT650_1->isVisibleTo(f.get()));
        f->ui->btnMT650_1->click();
        QTRY_COMPARE(boxes().size(), 1);
        QPushButton* clicked = nullptr;
        TfrmCardHolder::hooks.readerClick = [&](TfrmCardHolder*, QPushButton* b) { clicked = b; };
        f->ui->btnMT650_2->click();
        QCOMPARE(clicked, f->ui->btnMT650_2);
        // The second press of Edit leaves edit mode, and the reader buttons disappear with it.
        f->ui->btnEdit->click();
        QVERIFY(!f->ui->btnMT650_1->isVisibleTo(f.get()));
    }

    void departmentRegister() {
        QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM Department")));
        // Number 3 is left out, so Add must fill the gap and not append 7.
        for (int n : {1, 2, 4, 5, 6})
            QVERIFY(ProgramFixture::exec(QStringLiteral("INSERT INTO Department (DepartmentNo, DepartmentName) VALUES (%1, 'D%1')").arg(n)));
        TfrmDepartment d;
        d.show();
        QVERIFY(d.ui->btnEdit->isEnabled());
        d.ui->btnAdd->click(); // view mode: refused
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Department")), 5);
        d.ui->btnEdit->click();
        d.ui->btnAdd->click();
        QCOMPARE(d.currentDepartmentNo(), 3);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Department WHERE DepartmentName = 'Department #3'")), 1);
        // Deleting the third row selects the next one.
        d.ui->dgDB->setCurrentIndex(d.ui->dgDB->model()->index(2, 1));
        d.ui->btnDel->click();
        QCOMPARE(d.currentDepartmentNo(), 4);
        // An edit in the grid reaches the table at once; there is no separate save step.
        d.ui->dgDB->model()->setData(d.ui->dgDB->model()->index(0, 1), QStringLiteral("Hall"));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Department WHERE DepartmentName = 'Hall'")), 1);
        right(1);
        TfrmDepartment ro;
        ro.show();
        QVERIFY(!ro.ui->btnEdit->isEnabled() && !ro.ui->btnAdd->isEnabled() && !ro.ui->btnDel->isEnabled());
    }

    void holderPopup() {
        card(8, QStringLiteral("Gil"));
        // The photo path names no file in the fixture, so the pop-up has to fall back to the
        // placeholder picture.
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE Card SET Photo = 'x.b', Site = 'North' WHERE CardNo = 8")));
        // The pop-up takes the card number from this program-wide value, so it is set before the
        // form is created.
        DialogValue = 8;
        TfrmHolderData h;
        h.show();
        QCOMPARE(h.ui->edHolder->text(), QStringLiteral("Gil"));
        QCOMPARE(h.ui->edSite->text(), QStringLiteral("North"));
        QCOMPARE(h.ui->edDepartment->text(), QStringLiteral("Department #1"));
        QVERIFY(!h.ui->imgPhoto->pixmap().isNull()); // NoPhoto.bmp
        // No card 9 exists: the fields must come up empty instead of showing the holder of card 8.
        DialogValue = 9;
        TfrmHolderData none;
        none.show();
        QCOMPARE(none.ui->edHolder->text(), QString());
    }

    void cardGroupForm() {
        for (int id : {1, 2, 5})
            QVERIFY(HolderTest::addController(1, id, id));
        card(7);
        // Two rows for the same card and controller, which the form must reduce to one when it
        // loads, even though it is opened for card 7.
        QVERIFY(HolderTest::addCardGroupRow(9, 3, 1, 2));
        QVERIFY(HolderTest::addCardGroupRow(9, 3, 0, 4));
        CurrentCardNo = 7;
        TfrmCardGroup g;
        g.show();
        QTRY_COMPARE(g.ui->edCard->text(), QStringLiteral("7"));
        QTRY_VERIFY(g.ui->pnDB->isEnabled());
        // Card 7 had no access rows, yet the grid shows one for each of the controllers 1, 2 and
        // 5.
        QCOMPARE(g.ui->dgDB->model()->rowCount(), 3);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup WHERE CardNo = 9")), 1); // repaired
        QCOMPARE(g.ui->edName->text(), QStringLiteral("Door 1"));
        // A click on Enabled switches it at once.
        g.dgDBCellClick(g.ui->dgDB->model()->index(1, 1));
        // count() returns the first column of the first row, so it can read a single value as well
        // as a COUNT.
        QCOMPARE(m_db.count(QStringLiteral("SELECT Enabled FROM CardGroup WHERE CardNo = 7 AND ControllerID = 2")), 0);
        // Edit, type out-of-range values, save: they are corrected.
        g.ui->btnEdit->click();
        // Row 2 is controller 5. During the edit 9 is stored as typed; the second press of Edit
        // ends the edit and corrects it to 1, while the 5 typed into Enabled for controller 1
        // becomes 0.
        g.ui->dgDB->model()->setData(g.ui->dgDB->model()->index(2, 2), QStringLiteral("9"));
        g.ui->dgDB->model()->setData(g.ui->dgDB->model()->index(0, 1), QStringLiteral("5"));
        QCOMPARE(m_db.count(QStringLiteral("SELECT TimeZoneGroupNo FROM CardGroup WHERE CardNo = 7 AND ControllerID = 5")), 9);
        g.ui->btnEdit->click();
        QCOMPARE(m_db.count(QStringLiteral("SELECT TimeZoneGroupNo FROM CardGroup WHERE CardNo = 7 AND ControllerID = 5")), 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT Enabled FROM CardGroup WHERE CardNo = 7 AND ControllerID = 1")), 0);
        // Without the edit right nothing can be switched.
        right(1);
        TfrmCardGroup ro;
        ro.show();
        QTRY_VERIFY(ro.ui->pnDB->isEnabled());
        QVERIFY(!ro.ui->btnEdit->isEnabled());
        // The flag is 0 at this point, so a click that got through would switch it to 1 and the
        // check below would catch it.
        ro.dgDBCellClick(ro.ui->dgDB->model()->index(0, 1));
        QCOMPARE(m_db.count(QStringLiteral("SELECT Enabled FROM CardGroup WHERE CardNo = 7 AND ControllerID = 1")), 0);
    }
};

QTEST_MAIN(TestCardHolderForm)
#include "tst_cardholderform.moc"
