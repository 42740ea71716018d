#include "ui_Preview.h"

#include "ReportTestTemplates.h"
#include "support/ProgramFixture.h"

#include "reports/Preview.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPreview.h"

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
