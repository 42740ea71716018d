/*
 * These tests run the report preview window through its buttons, its import and export, and the
 * operator list that opens it. Reports come from pages(), from the program's database or from
 * files built to be loaded or refused, and a report that went through a file is compared whole
 * with the one before it. The tests share one ProgramFixture, whose database and scratch directory
 * last for the whole run. They also share the global frmPreview, so a test that opened a preview
 * there closes it and waits until it is freed. A click that opens a modal dialog blocks until the
 * dialog ends, so a ModalDriver must exist before that click.
 */
#include "ui_Preview.h"

#include "PreparedFiles.h"
#include "ReportTestTemplates.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/WindowClick.h"

#include "ui_SystemUser.h"

#include "common/SystemUser.h"
#include "reports/Preview.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPreview.h"
#include "reports/SystemUserReport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSqlError>
#include <QtTest>

using namespace ReportTest;

// Qt Test runs the private slots in the order they are declared and feeds each test from the slot
// of the same name ending in _data. Database rows stay from one test to the next unless a test
// deletes them, so a test that counts operators must read the count first, as operatorList does.
class TestListPreview : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    // Prepares the list template over a table of numbered rows. Tests rely on how the rows fall on
    // pages: 50 rows give 2 pages, 120 give 3 and 300 give 7. A change to the template's heights
    // or margins can therefore break the page counts expected below.
    static TPreparedReport pages(int rows) {
        TReportEngine e;
        e.Template = listTemplate();
        e.DataSources().RegisterTable(QStringLiteral("rows"), numberedRows(rows));
        TPreparedReport r;
        QString error;
        e.Prepare(&r, &error);
        return r;
    }

private slots:
    // open() returns an empty text on success and the reason otherwise. When a check fails here,
    // Qt Test runs none of the test functions, so they may take the database and the directory for
    // granted.
    void initTestCase() {
        const QString why = m_program.open();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase() { m_program.close(); }

    void counters() {
        // The number is padded on the left to three characters: 7 becomes two spaces and a 7, 123
        // fills the width, and 1234 is longer and follows its prefix without a space.
        QCOMPARE(TfrmPreview::CounterText(QStringLiteral("Pages:"), 7), QStringLiteral("Pages:  7"));
        QCOMPARE(TfrmPreview::CounterText(QString(), 123), QStringLiteral("123"));
        QCOMPARE(TfrmPreview::CounterText(QStringLiteral("P"), 1234), QStringLiteral("P1234"));
        // The global is set by hand because the end of this test checks that closing the window
        // clears it. The QPointer tells when the object itself is gone.
        frmPreview = new TfrmPreview(nullptr);
        QPointer<TfrmPreview> guard(frmPreview);
        // The prefixes are filled in when the window is shown, not by the constructor, so this
        // check has to come before show().
        QVERIFY(frmPreview->CountPrefix.isEmpty());
        frmPreview->show();
        QCOMPARE(frmPreview->CountPrefix, QStringLiteral("Pages:"));
        QCOMPARE(frmPreview->NumberPrefix, QStringLiteral("Page:"));
        frmPreview->SetReport(pages(300)); // 7 pages
        QCOMPARE(frmPreview->qrPreview->PageCount(), 7);
        QCOMPARE(frmPreview->ui->pnCount->text(), QStringLiteral("Pages:  7"));
        QCOMPARE(frmPreview->ui->pnNumber->text(), QStringLiteral("Page:  1"));
        // The counters read in full, also with three-digit numbers.
        for (QLabel* counter : {frmPreview->ui->pnCount, frmPreview->ui->pnNumber}) {
            // 888 stands for the three-digit numbers. contentsRect() leaves out the label's frame
            // and margins, so the text must fit the space that is really painted.
            const QString widest = TfrmPreview::CounterText(counter == frmPreview->ui->pnCount ? frmPreview->CountPrefix
                                                                                               : frmPreview->NumberPrefix,
                                                            888);
            QVERIFY2(QFontMetrics(counter->font()).horizontalAdvance(widest) <= counter->contentsRect().width(),
                     qPrintable(widest));
        }
        QCOMPARE(frmPreview->Zoom(), 100);
        frmPreview->ui->btnPrev->click(); // at the first page: only the counters
        QCOMPARE(frmPreview->qrPreview->CurrentPage(), 1);
        // Six clicks lead from page 1 to page 7; the other two check that the button stops at the
        // last page.
        for (int i = 0; i < 8; ++i)
            frmPreview->ui->btnNext->click();
        QCOMPARE(frmPreview->qrPreview->CurrentPage(), 7);
        QCOMPARE(frmPreview->ui->pnNumber->text(), QStringLiteral("Page:  7"));
        frmPreview->ui->btnClose->click();
        // The window is freed from the event loop and not inside close(), so the test has to keep
        // events running until the pointer goes null.
        QTRY_VERIFY(guard.isNull()); // frees itself
        QCOMPARE(frmPreview, nullptr);
    }

    // Zooming in halves the number and zooming out doubles it, within 6 to 1600. The halving is in
    // whole numbers: 100, 50, 25, 12, 6, and further clicks leave it at 6.
    void zoomLimits() {
        // Made with new because a closed preview frees itself, as the counters test checks. Tests
        // that keep a preview on the stack leave it to the end of the scope and do not close it.
        TfrmPreview* p = new TfrmPreview(nullptr);
        p->show();
        p->SetReport(pages(10));
        QList<int> seen;
        for (int i = 0; i < 6; ++i) {
            p->ui->btnZoomIn->click();
            seen << p->Zoom();
        }
        QCOMPARE(seen, QList<int>({50, 25, 12, 6, 6, 6}));
        // Set directly, because clicking back from 6 would give 12, 24, 48, 96 and miss 100.
        p->qrPreview->SetZoom(100);
        seen.clear();
        for (int i = 0; i < 6; ++i) {
            p->ui->btnZoomOut->click();
            seen << p->Zoom();
        }
        QCOMPARE(seen, QList<int>({200, 400, 800, 1600, 1600, 1600}));
        p->close();
    }

    // The expected numbers share out the space from 272 to 8 pixels before the right edge in five
    // equal steps, each button 7 pixels narrower than its step, with fractions cut off. For 1024
    // the step is (1016 - 272) / 5 = 148.8, so the second button starts at 420 and the buttons are
    // 141 wide.
    void toolbarLayout_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("lefts");
        QTest::addColumn<int>("buttonWidth");
        QTest::newRow("800") << 800 << QList<int>({272, 376, 480, 584, 688}) << 97;
        QTest::newRow("1024") << 1024 << QList<int>({272, 420, 569, 718, 867}) << 141;
        QTest::newRow("1920") << 1920 << QList<int>({272, 600, 928, 1256, 1584}) << 321;
    }
    void toolbarLayout() {
        QFETCH(int, width);
        QFETCH(QList<int>, lefts);
        QFETCH(int, buttonWidth);
        TfrmPreview p;
        // The width is passed in and the window is never shown, so the result doesn't depend on
        // the screen the test runs on.
        p.LayoutToolbar(width);
        // Listed from left to right, in the order of the lefts column; each data row needs five
        // positions.
        const QList<QPushButton*> buttons{p.ui->btnExport, p.ui->btnImport, p.ui->btnSetup, p.ui->btnPrint,
                                          p.ui->btnClose};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(buttons[i]->x(), lefts[i]);
            QCOMPARE(buttons[i]->width(), buttonWidth);
        }
    }

    void operatorList() {
        // A plain stored password and a hashed one: neither may reach the page.
        QVERIFY(
            ProgramFixture::exec(QStringLiteral("INSERT INTO SystemUser (UserNo, UserLevelNo, UserId, UserPass, "
                                                "UserName) VALUES (7, 1, 'guard7', 'plain-secret', 'Night Guard')")));
        // The passwords are read back from the table instead of being written out here, so the
        // check also covers the one stored by the fixture, whatever its form.
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT UserNo, UserId, UserPass, UserName FROM SystemUser ORDER BY UserNo")));
        QStringList passwords, ids;
        int count = 0;
        while (q.next()) {
            ++count;
            ids << q.value(1).toString().trimmed();
            // Empty passwords are left out: every text contains the empty string, so one such
            // operator would fail the check at the end.
            if (!q.value(2).toString().trimmed().isEmpty())
                passwords << q.value(2).toString().trimmed();
        }
        QVERIFY(count >= 2);
        // Square brackets mark fields in report templates. A title that has them must still print
        // as it stands and not be evaluated.
        ReportTitle = QStringLiteral("ACME [Security]");

        // The operator form prints through this function pointer, so it has to be set before the
        // button is clicked.
        TfrmSystemUser::PrintList = &PrintSystemUserList;
        TfrmSystemUser users;
        users.show();
        users.ui->btnPrint->click();
        QVERIFY(users.ui->btnPrint->isEnabled());
        QVERIFY(frmPreview);
        QPointer<TfrmPreview> preview(frmPreview);
        const TPreparedReport& r = frmPreview->qrPreview->Report();
        QCOMPARE(r.pages.size(), 1);
        // Row 0 is the title, row 1 the heading, row 2 the date and page number and row 3 the
        // column names. One row for each operator follows, hence 4 + count below.
        const QList<QStringList> rows = r.pages[0].TextRows();
        QCOMPARE(rows[0], QStringList({QStringLiteral("ACME [Security]")}));
        QCOMPARE(rows[1], QStringList({QStringLiteral("Operator List")}));
        QVERIFY(rows[2].at(0).startsWith(QStringLiteral("Print Date : ")));
        QCOMPARE(rows[2].at(1), QStringLiteral("Page : 1"));
        QCOMPARE(rows[3], QStringList({QStringLiteral("No"), QStringLiteral("User ID"), QStringLiteral("User Name"),
                                       QStringLiteral("Level")}));
        QCOMPARE(rows.size(), 4 + count);
        // Operator 7 is expected last, so no operator with a higher number may be in the table by
        // now. The fourth cell, the level, is only counted.
        QCOMPARE(rows.last().mid(0, 3),
                 QStringList({QStringLiteral("7"), QStringLiteral("guard7"), QStringLiteral("Night Guard")}));
        QCOMPARE(rows.last().size(), 4);
        for (const QString& text : r.pages[0].Texts())
            for (const QString& pass : passwords)
                QVERIFY2(!text.contains(pass), qPrintable(text));
        frmPreview->close();
        QTRY_VERIFY(preview.isNull());
        TfrmSystemUser::PrintList = nullptr;
    }

    // The operator list printed from the modal operator register: its preview takes the clicks
    // while the register stays open behind it.
    void operatorListOverItsModalForm() {
        TfrmSystemUser::PrintList = &PrintSystemUserList;
        // Clears the pointer on every way out, since a failed QVERIFY returns from the test at
        // once.
        const auto reset = qScopeGuard([] { TfrmSystemUser::PrintList = nullptr; });
        TfrmSystemUser users;
        users.setModal(true);
        users.show();
        QVERIFY(QTest::qWaitForWindowExposed(&users));
        // QAbstractButton::click() works even on a window blocked by a modal one, so it would
        // prove nothing here. The click has to arrive through the window.
        clickThroughWindow(users.ui->btnPrint);
        QVERIFY(frmPreview);
        QPointer<TfrmPreview> preview(frmPreview);
        QVERIFY(QTest::qWaitForWindowExposed(frmPreview));
        QCOMPARE(frmPreview->Zoom(), 100);
        clickThroughWindow(frmPreview->ui->btnZoomOut);
        // The change from 100 to 200 shows that the click reached the preview although the modal
        // register is still open.
        QCOMPARE(frmPreview->Zoom(), 200);
        QVERIFY(users.isVisible());
        clickThroughWindow(frmPreview->ui->btnClose);
        QTRY_VERIFY(preview.isNull());
        clickThroughWindow(users.ui->btnPrint); // the register takes clicks again
        QVERIFY(frmPreview);
        // The second print opens a new window, so the guard has to be pointed at it.
        preview = frmPreview;
        frmPreview->close();
        QTRY_VERIFY(preview.isNull());
    }

    // The export dialog gives a name typed without an extension the prepared report's.
    void exportDialogGivesTheSuffix() {
        TfrmPreview p;
        p.show();
        p.SetReport(pages(10));
        // A directory of its own, so that the listing at the end holds nothing but this export.
        const QDir out(m_program.dir->filePath(QStringLiteral("exported")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        ModalDriver driver([&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                d->setDirectory(out.path());
                // fileNameEdit is the name box inside Qt's own file dialog. A native dialog has no
                // such child, so the test depends on the preview not using one.
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("noext"));
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(d, "accept");
            }
        });
        p.ui->btnExport->click();
        QCOMPARE(driver.seen, QStringList{QStringLiteral("dlgSave")});
        QCOMPARE(out.entryList(QDir::Files), QStringList{QStringLiteral("noext.qdr")});
    }

    void exportImport() {
        TfrmPreview p;
        p.show();
        p.SetReport(pages(120));
        const QString file = m_program.dir->filePath(QStringLiteral("Export.qdr"));
        QVERIFY(p.ExportTo(file));
        // A copy, to compare with the report that the second window reads from the file.
        const TPreparedReport before = p.qrPreview->Report();
        TfrmPreview other;
        other.show();
        QVERIFY(other.ImportFrom(file));
        QVERIFY(other.qrPreview->Report() == before);
        QCOMPARE(other.ui->pnCount->text(), QStringLiteral("Pages:  3"));
    }

    // Files that ask for far more memory than they hold are refused as bad files before they take
    // it; the preview keeps the report it shows and goes on.
    void fileAskingTooMuchIsRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("twelve distinct 4000 x 4000 pictures, 768 MB decoded") << 0;
        QTest::newRow("a million pages of one text, 150 MB") << 1;
        QTest::newRow("a page of 9 million characters, 18 MB") << 2;
    }
    void fileAskingTooMuchIsRefused() {
        QFETCH(int, kind);
        const QString file = m_program.dir->filePath(QStringLiteral("Export.qdr"));
        QString error;
        // kind picks the writer, in the order of the data rows. The pictures are Mono, so the test
        // itself needs only about 2 MB for each: 4000 / 8 = 500 bytes a line, 4000 lines.
        const bool written = kind == 0   ? PreparedFiles::writePictures(file, QList<QSize>(12, QSize(4000, 4000)),
                                                                        QImage::Format_Mono, &error)
                             : kind == 1 ? PreparedFiles::writeManyPages(file, 1000000, &error)
                                         : PreparedFiles::writeLongText(file, 9000000, &error);
        QVERIFY2(written, qPrintable(error));
        // The file stays under 2 MB while its headers ask for 768 MB, so its size on disk gives no
        // hint of what it would take.
        if (kind == 0)
            QVERIFY(QFileInfo(file).size() < 2 * 1024 * 1024);
        const auto removed = qScopeGuard([&file] { QFile::remove(file); });
        TfrmPreview p;
        p.show();
        p.SetReport(pages(120));
        const TPreparedReport before = p.qrPreview->Report();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        QVERIFY(!p.ImportFrom(file));
        // Exactly one box is expected, and it names the file without its directory.
        QCOMPARE(driver.seen,
                 QStringList({QStringLiteral("QMessageBox:Export.qdr is not a saved report of this program.")}));
        QVERIFY(p.qrPreview->Report() == before);
        QCOMPARE(p.ui->pnCount->text(), QStringLiteral("Pages:  3"));
        p.ui->btnNext->click();
        QCOMPARE(p.qrPreview->CurrentPage(), 2);
        // and takes a sound file after it
        const QString sound = m_program.dir->filePath(QStringLiteral("Sound.qdr"));
        QVERIFY(TPreparedReport(pages(50)).SaveToFile(sound, &error));
        QVERIFY(p.ImportFrom(sound));
        QCOMPARE(p.qrPreview->PageCount(), 2);
    }

    // Pictures count by their headers at 4 bytes a pixel, before any is decoded, and each distinct
    // picture once: 256 MB of them load, a pixel more does not, and a logo on every page counts
    // once. (Mono pictures: small when decoded, while their headers ask as much as any.)
    void pictureBound_data() {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<bool>("sameOnEveryPage");
        QTest::addColumn<bool>("loads");
        // 4096 x 4096 x 4 bytes is 64 MB, so four of them come to exactly 256 MB, which must still
        // load. The 1 x 1 picture in the next row adds 4 bytes and tips it over.
        const QList<QSize> bound(4, QSize(4096, 4096));
        QTest::newRow("four of 4096 x 4096: 256 MB") << bound << false << true;
        QTest::newRow("and one pixel more") << (bound + QList<QSize>{QSize(1, 1)}) << false << false;
        // One logo is 2048 x 2048 x 4 = 16 MB. Counted on each of the 300 pages it would come to
        // 4800 MB and be refused.
        QTest::newRow("the same 2048 x 2048 logo on 300 pages") << QList<QSize>(300, QSize(2048, 2048)) << true << true;
    }
    void pictureBound() {
        QFETCH(QList<QSize>, sizes);
        QFETCH(bool, sameOnEveryPage);
        QFETCH(bool, loads);
        const QString file = m_program.dir->filePath(QStringLiteral("Pictures.qdr"));
        const auto removed = qScopeGuard([&file] { QFile::remove(file); });
        // The index sets the colour. With index 0 on each page the pictures are equal, otherwise
        // each page has a colour of its own and counts separately.
        const auto pictureOf = [&](int page) {
            return PreparedFiles::picture(sizes[page], sameOnEveryPage ? 0 : page, QImage::Format_Mono);
        };
        QString error;
        QVERIFY(SaveReportPages(
            QStringLiteral("Pictures"), QString(), int(sizes.size()),
            [&](int i) { return PreparedFiles::picturePage(pictureOf(i)); }, file, &error));
        TfrmPreview p;
        p.show();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        QCOMPARE(p.ImportFrom(file), loads);
        QCOMPARE(driver.seen.size(), loads ? 0 : 1);
        if (!loads)
            return;
        QCOMPARE(p.qrPreview->PageCount(), int(sizes.size()));
        // The first and last pages stand for the rest. For the logo, an equal cacheKey() means
        // that both pages share one image in memory; equal pixels alone would not show that.
        const TPageAccess shown = p.qrPreview->Pages();
        for (const int i : {0, int(sizes.size()) - 1}) {
            const QImage image = shown.page(i).items.at(0).image;
            QCOMPARE(image.size(), sizes[i]);
            QCOMPARE(image.pixel(0, 0), pictureOf(i).pixel(0, 0));
        }
        // one picture for every page that carries it
        if (sameOnEveryPage)
            QCOMPARE(shown.page(0).items.at(0).image.cacheKey(), shown.page(299).items.at(0).image.cacheKey());
    }

    // The program's own biggest list report, the operator list with every number the register
    // takes, saves and loads back.
    void operatorListOfEveryNumberLoadsBack() {
        // Declared first so that the rows go even when a check fails halfway. Operator 1 stays.
        const auto removed =
            qScopeGuard([] { ProgramFixture::exec(QStringLiteral("DELETE FROM SystemUser WHERE UserNo > 1")); });
        // Operators left by earlier tests, such as number 7, would clash with the numbers inserted
        // below.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM SystemUser WHERE UserNo > 1")));
        QSqlDatabase db = frmSysLib->adoConn;
        // One transaction for all 32766 inserts; committing each of them separately would take far
        // longer.
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO SystemUser (UserNo, UserLevelNo, UserId, UserPass, UserName) "
                                 "VALUES (?, 1, ?, '', ?)"));
        for (int n = 2; n <= 32767; ++n) {
            // Values are bound by position: number, id, name, in the order of the question marks.
            // After exec() the binding starts again at the first one.
            q.addBindValue(n);
            q.addBindValue(QStringLiteral("operator%1").arg(n));
            q.addBindValue(QStringLiteral("Operator number %1 of the site").arg(n));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        PrintSystemUserList();
        QVERIFY(frmPreview);
        QPointer<TfrmPreview> preview(frmPreview);
        const QString file = m_program.dir->filePath(QStringLiteral("Operators.qdr"));
        QVERIFY(frmPreview->ExportTo(file));
        // Copied before the window closes, because the window takes its own report with it.
        const TPreparedReport before = frmPreview->qrPreview->Report();
        QVERIFY(before.pages.size() > 800);
        frmPreview->close();
        QTRY_VERIFY(preview.isNull());
        TfrmPreview other;
        other.show();
        QVERIFY(other.ImportFrom(file));
        QVERIFY(other.qrPreview->Report() == before);
        // held packed, not whole
        QVERIFY(other.qrPreview->PackedBytes() > 0 && other.qrPreview->PackedBytes() < QFileInfo(file).size() / 4);
        // The highest number is on the last page, so the list was not cut short before it was
        // saved.
        QVERIFY(before.pages.last().FindText(QStringLiteral("Operator number 32767 of the site")));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included because
// a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestListPreview)
#include "tst_listpreview.moc"
