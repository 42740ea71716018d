#include "ui_Preview.h"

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
#include <QtTest>

using namespace ReportTest;

class TestListPreview : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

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
    void initTestCase() {
        const QString why = m_program.open();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase() { m_program.close(); }

    void counters() {
        QCOMPARE(TfrmPreview::CounterText(QStringLiteral("Pages:"), 7), QStringLiteral("Pages:  7"));
        QCOMPARE(TfrmPreview::CounterText(QString(), 123), QStringLiteral("123"));
        QCOMPARE(TfrmPreview::CounterText(QStringLiteral("P"), 1234), QStringLiteral("P1234"));
        frmPreview = new TfrmPreview(nullptr);
        QPointer<TfrmPreview> guard(frmPreview);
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
            const QString widest = TfrmPreview::CounterText(counter == frmPreview->ui->pnCount ? frmPreview->CountPrefix
                                                                                               : frmPreview->NumberPrefix,
                                                            888);
            QVERIFY2(QFontMetrics(counter->font()).horizontalAdvance(widest) <= counter->contentsRect().width(),
                     qPrintable(widest));
        }
        QCOMPARE(frmPreview->Zoom(), 100);
        frmPreview->ui->btnPrev->click(); // at the first page: only the counters
        QCOMPARE(frmPreview->qrPreview->CurrentPage(), 1);
        for (int i = 0; i < 8; ++i)
            frmPreview->ui->btnNext->click();
        QCOMPARE(frmPreview->qrPreview->CurrentPage(), 7);
        QCOMPARE(frmPreview->ui->pnNumber->text(), QStringLiteral("Page:  7"));
        frmPreview->ui->btnClose->click();
        QTRY_VERIFY(guard.isNull()); // frees itself
        QCOMPARE(frmPreview, nullptr);
    }

    void zoomLimits() {
        TfrmPreview* p = new TfrmPreview(nullptr);
        p->show();
        p->SetReport(pages(10));
        QList<int> seen;
        for (int i = 0; i < 6; ++i) {
            p->ui->btnZoomIn->click();
            seen << p->Zoom();
        }
        QCOMPARE(seen, QList<int>({50, 25, 12, 6, 6, 6}));
        p->qrPreview->SetZoom(100);
        seen.clear();
        for (int i = 0; i < 6; ++i) {
            p->ui->btnZoomOut->click();
            seen << p->Zoom();
        }
        QCOMPARE(seen, QList<int>({200, 400, 800, 1600, 1600, 1600}));
        p->close();
    }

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
        p.LayoutToolbar(width);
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
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT UserNo, UserId, UserPass, UserName FROM SystemUser ORDER BY UserNo")));
        QStringList passwords, ids;
        int count = 0;
        while (q.next()) {
            ++count;
            ids << q.value(1).toString().trimmed();
            if (!q.value(2).toString().trimmed().isEmpty())
                passwords << q.value(2).toString().trimmed();
        }
        QVERIFY(count >= 2);
        ReportTitle = QStringLiteral("ACME [Security]");

        TfrmSystemUser::PrintList = &PrintSystemUserList;
        TfrmSystemUser users;
        users.show();
        users.ui->btnPrint->click();
        QVERIFY(users.ui->btnPrint->isEnabled());
        QVERIFY(frmPreview);
        QPointer<TfrmPreview> preview(frmPreview);
        const TPreparedReport& r = frmPreview->qrPreview->Report();
        QCOMPARE(r.pages.size(), 1);
        const QList<QStringList> rows = r.pages[0].TextRows();
        QCOMPARE(rows[0], QStringList({QStringLiteral("ACME [Security]")}));
        QCOMPARE(rows[1], QStringList({QStringLiteral("Operator List")}));
        QVERIFY(rows[2].at(0).startsWith(QStringLiteral("Print Date : ")));
        QCOMPARE(rows[2].at(1), QStringLiteral("Page : 1"));
        QCOMPARE(rows[3], QStringList({QStringLiteral("No"), QStringLiteral("User ID"), QStringLiteral("User Name"),
                                       QStringLiteral("Level")}));
        QCOMPARE(rows.size(), 4 + count);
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
        const auto reset = qScopeGuard([] { TfrmSystemUser::PrintList = nullptr; });
        TfrmSystemUser users;
        users.setModal(true);
        users.show();
        QVERIFY(QTest::qWaitForWindowExposed(&users));
        clickThroughWindow(users.ui->btnPrint);
        QVERIFY(frmPreview);
        QPointer<TfrmPreview> preview(frmPreview);
        QVERIFY(QTest::qWaitForWindowExposed(frmPreview));
        QCOMPARE(frmPreview->Zoom(), 100);
        clickThroughWindow(frmPreview->ui->btnZoomOut);
        QCOMPARE(frmPreview->Zoom(), 200);
        QVERIFY(users.isVisible());
        clickThroughWindow(frmPreview->ui->btnClose);
        QTRY_VERIFY(preview.isNull());
        clickThroughWindow(users.ui->btnPrint); // the register takes clicks again
        QVERIFY(frmPreview);
        preview = frmPreview;
        frmPreview->close();
        QTRY_VERIFY(preview.isNull());
    }

    // The export dialog gives a name typed without an extension the prepared report's.
    void exportDialogGivesTheSuffix() {
        TfrmPreview p;
        p.show();
        p.SetReport(pages(10));
        const QDir out(m_program.dir->filePath(QStringLiteral("exported")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        ModalDriver driver([&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                d->setDirectory(out.path());
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("noext"));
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
        const TPreparedReport before = p.qrPreview->Report();
        TfrmPreview other;
        other.show();
        QVERIFY(other.ImportFrom(file));
        QVERIFY(other.qrPreview->Report() == before);
        QCOMPARE(other.ui->pnCount->text(), QStringLiteral("Pages:  3"));
    }
};

QTEST_MAIN(TestListPreview)
#include "tst_listpreview.moc"
