#include "ui_FastReportView.h"

#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/ReportHost.h"
#include "support/WindowClick.h"

#include "common/InOutStore.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "reports/FastReport.h"
#include "reports/ReportPreview.h"

#include <QComboBox>
#include <QFileInfo>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

namespace {
// The door and alarm selections; InOut is quoted the driver's way (reserved on MySQL).
QString doorSql(const SqlDialect& d, int from, int to) {
    QString sql = QStringLiteral(
        "SELECT @.IODate, @.IOTime, @.ControllerID, ControllerUnit.ControllerName, InOutType.InOutTypeName, "
        "@.InOutTypeNo FROM (@ LEFT JOIN InOutType ON @.InOutTypeNo = InOutType.InOutTypeNo) LEFT JOIN "
        "ControllerUnit ON @.ControllerID = ControllerUnit.ControllerID WHERE @.InOutTypeNo >= %1 And "
        "@.InOutTypeNo < %2 And @.IODate Between :date1 and :date2 ORDER BY @.IODate, @.IOTime");
    return sql.replace(QLatin1Char('@'), d.quote(QStringLiteral("InOut"))).arg(from).arg(to);
}
} // namespace

class TestReportHost : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    void openHost() {
        QVERIFY(CopyProgramTemplates());
        ReportTitle = QStringLiteral("ACME Security");
        CreateReportHost();
    }

    static QString titleColumn(const QString& column) {
        QSqlQuery q = frmSysLib->adoDB();
        const SqlDialect d(frmSysLib->adoConn);
        if (!q.exec(QStringLiteral("SELECT %1 FROM ReportTitle").arg(d.quote(column))) || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).toString().trimmed();
    }

    static void selectEvents(TReportQuery& dataset, int from, int to, const QDate& day) {
        const SqlDialect d(frmSysLib->adoConn);
        dataset.SQL = doorSql(d, from, to);
        dataset.Parameters.clear();
        dataset.SetParameter(QStringLiteral(":date1"), d.dayValue(day));
        dataset.SetParameter(QStringLiteral(":date2"), d.dateTimeValue(QDateTime(day, QTime(23, 59, 59))));
        dataset.Close();
    }

    static const TReportPage& shownPage(int n = 1) { return frmFastReportView->frPreview1->Report().pages.at(n - 1); }

    void headerRow() {
        // Seven columns (holder passages), then five (door events): 6 and 7 stay.
        QString error;
        QVERIFY2(WriteReportTitleRow(QStringLiteral("frmHolderInOutView"), QStringLiteral("ReportTitle"),
                                     {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("CardNo"),
                                      QStringLiteral("Staff"), QStringLiteral("Name"), QStringLiteral("Door"),
                                      QStringLiteral("Status")},
                                     &error),
                 qPrintable(error));
        QVERIFY(!LanguageOpen());
        QCOMPARE(titleColumn(QStringLiteral("ReportField6")), QStringLiteral("Door"));
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE ReportTitle SET ReportField8 = 'kept'")));
        OpenLanguageSection(QStringLiteral("frmDoorDataView"), MainLanguageFile);
        QVERIFY2(WriteReportTitleRow(QStringLiteral("ReportTitle"),
                                     {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                      QStringLiteral("Door"), QStringLiteral("Status")},
                                     &error),
                 qPrintable(error));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM ReportTitle")), 1);
        QCOMPARE(titleColumn(QStringLiteral("ReportCorp")), QStringLiteral("ACME Security"));
        QCOMPARE(titleColumn(QStringLiteral("ReportField3")), QStringLiteral("ID"));
        QCOMPARE(titleColumn(QStringLiteral("ReportField5")), QStringLiteral("Status"));
        QCOMPARE(titleColumn(QStringLiteral("ReportField6")), QStringLiteral("Door"));
        QCOMPARE(titleColumn(QStringLiteral("ReportField7")), QStringLiteral("Status"));
        QCOMPARE(titleColumn(QStringLiteral("ReportField8")), QStringLiteral("kept"));
        QCOMPARE(titleColumn(QStringLiteral("Range")), QString());
        QCOMPARE(titleColumn(QStringLiteral("PrintDate")), QStringLiteral("Print Date"));
        QCOMPARE(titleColumn(QStringLiteral("Page")), QStringLiteral("Page"));
        // An empty table gets its row again; an over-long company line is cut to the column.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM ReportTitle")));
        ReportTitle = QString(60, QLatin1Char('C'));
        QVERIFY2(WriteReportTitleRow(QStringLiteral("frmDoorDataView"), QStringLiteral("ReportTitle"), {}, &error),
                 qPrintable(error));
        QCOMPARE(titleColumn(QStringLiteral("ReportCorp")), QString(40, QLatin1Char('C')));
        ReportTitle = QStringLiteral("ACME Security");
    }

    // Two stations on one server: the other one rewrites the shared header row between this
    // station's dialog and its print. The print shows this station's titles only, and a column this
    // station never wrote stays empty instead of showing the other station's text.
    void titlesOfThisStation() {
        QString error;
        QVERIFY2(WriteReportTitleRow(QStringLiteral("frmDoorDataView"), QStringLiteral("ReportTitle"),
                                     {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                      QStringLiteral("Door"), QStringLiteral("Status")},
                                     &error),
                 qPrintable(error));
        QVERIFY(ProgramFixture::exec(QStringLiteral(
            "UPDATE ReportTitle SET ReportCorp = 'OTHER STATION', ReportName = 'Their report', "
            "ReportField1 = 'Theirs', ReportField3 = 'Theirs', ReportField9 = 'Theirs'")));
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, QDate(2026, 3, 9));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        const TReportPage& p = shownPage();
        QVERIFY(p.FindText(QStringLiteral("ACME Security")));
        QVERIFY(!p.FindText(QStringLiteral("OTHER STATION")));
        QVERIFY(!p.FindText(QStringLiteral("Theirs")));
        QVERIFY(!p.FindText(QStringLiteral("Their report")));
        QVERIFY(p.TextRows().contains(QStringList({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                                   QStringLiteral("Door"), QStringLiteral("Status")})));
        TReportTable row;
        QVERIFY2(frmFastReportData->Sources.Read(QStringLiteral("ReportTitle"), &row, &error), qPrintable(error));
        QCOMPARE(row.rows.size(), 1);
        QCOMPARE(row.rows[0][row.fieldIndex(QStringLiteral("ReportCorp"))].toString(), QStringLiteral("ACME Security"));
        QCOMPARE(row.rows[0][row.fieldIndex(QStringLiteral("ReportField3"))].toString(), QStringLiteral("ID"));
        QCOMPARE(row.rows[0][row.fieldIndex(QStringLiteral("ReportField9"))].toString(), QString());
    }

    void printing() {
        const QDate day(2026, 3, 9);
        for (int i = 0; i < 60; ++i)
            QVERIFY(SaveInOutRecord(7, 31 + i % 2, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(9, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        QVERIFY(SaveInOutRecord(7, 41, 0, 0, 0, QDateTime(day, QTime(0, 0)), QStringLiteral("10:00:00")));
        QString error;
        QVERIFY(WriteReportTitleRow(QStringLiteral("frmDoorDataView"), QStringLiteral("ReportTitle"),
                                    {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                     QStringLiteral("Door"), QStringLiteral("Status")},
                                    &error));
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, day);
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QVERIFY(frmFastReportView->isVisible());
        TReportPreview* view = frmFastReportView->frPreview1;
        QTRY_VERIFY(view->Complete());
        QCOMPARE(view->PageCount(), 2);
        const TReportPage& p1 = shownPage();
        QVERIFY(p1.FindText(QStringLiteral("ACME Security")));
        QVERIFY(p1.FindText(QStringLiteral("Print Date: ")));
        const QList<QStringList> rows = p1.TextRows();
        QVERIFY(rows.contains(QStringList({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                           QStringLiteral("Door"), QStringLiteral("Status")})));
        int dataRows = 0;
        for (const QStringList& r : rows)
            if (r.size() == 5 && r[0] == QStringLiteral("2026/03/09")) {
                ++dataRows;
                QCOMPARE(r[2], QStringLiteral("7"));
            }
        QVERIFY(dataRows > 30);
        QVERIFY(p1.FindText(QStringLiteral("Page 1 / 2")));
        QVERIFY(!p1.FindText(QStringLiteral("ACME Security"))->text.isEmpty());
        // No author asked for: the footer's author text is empty.
        QCOMPARE(p1.TextRows().last().first(), QString());

        // A dataset whose selection changed is read again, even when nobody closed it.
        const SqlDialect d(frmSysLib->adoConn);
        frmFastReportData->adoDoorInOut.SetParameter(QStringLiteral(":date1"), d.dayValue(day.addDays(1)));
        frmFastReportData->adoDoorInOut.SetParameter(QStringLiteral(":date2"), d.dayValue(day.addDays(2)));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QTRY_VERIFY(view->Complete());
        QCOMPARE(view->PageCount(), 1);
        QVERIFY(!shownPage().FindText(QStringLiteral("2026/03/09")));
        frmFastReportData->adoDoorInOut.SetParameter(QStringLiteral(":date1"), d.dayValue(day));
        frmFastReportData->adoDoorInOut.SetParameter(QStringLiteral(":date2"),
                                                     d.dateTimeValue(QDateTime(day, QTime(23, 59, 59))));

        // The alarm report from its dialog carries the author; a second print replaces the first
        // in the same window.
        selectEvents(frmFastReportData->adoAlarmData, 40, 50, day);
        QVERIFY(PrintReportTemplate(QStringLiteral("AlarmInOut.frf"), true));
        QTRY_VERIFY(view->Complete());
        QCOMPARE(view->PageCount(), 1);
        QCOMPARE(shownPage().TextRows().last().first(), QStringLiteral("ACME Security"));
        QVERIFY(PrintReportTemplate(QStringLiteral("AlarmInOut.frf"), false));
        QCOMPARE(shownPage().TextRows().last().first(), QString());

        // The preview comes up at page width even when left at 100 %.
        frmFastReportView->ui->btnZoom100->click();
        QCOMPARE(view->Mode(), TReportPreview::ZoomMode::Percent);
        frmFastReportView->ui->btnClose->click();
        QVERIFY(!frmFastReportView->isVisible());
        QCOMPARE(frmFastReportView->ModalResult, 1);
        // Closed, it holds no pages: their memory is given back.
        QCOMPARE(view->PageCount(), 0);
        QVERIFY(view->Report().pages.isEmpty());
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), true));
        QVERIFY(frmFastReportView->isVisible());
        QCOMPARE(view->Mode(), TReportPreview::ZoomMode::PageWidth);
        QVERIFY(frmFastReportView->ui->btnZoomPage->isChecked());

        // Save and load of the prepared report give the same pages.
        const QString file = m_program.dir->filePath(QStringLiteral("Export.frp"));
        const TPreparedReport before = view->Report();
        QVERIFY(frmFastReportView->SaveReportAs(file));
        QVERIFY(PrintReportTemplate(QStringLiteral("AlarmInOut.frf"), false));
        QVERIFY(frmFastReportView->LoadReportFrom(file));
        QVERIFY(view->Report() == before);
        // Paging buttons.
        frmFastReportView->ui->btnLast->click();
        QCOMPARE(view->CurrentPage(), 2);
        frmFastReportView->ui->btnPrev->click();
        QCOMPARE(view->CurrentPage(), 1);
    }

    // A long report is shown while its pages are prepared; what comes is what one whole
    // preparation gives (page count texts included), and it is written out page by page.
    void longReportStreamed() {
        const QDate day(2026, 4, 1);
        QVERIFY(frmSysLib->adoConn.transaction());
        for (int i = 0; i < 4500; ++i)
            QVERIFY(SaveInOutRecord(7, 31 + i % 2, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(0, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        QVERIFY(frmSysLib->adoConn.commit());
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, day);
        TReportEngine& engine = frmFastReportTool->frReport1;
        engine.SetPrintTime(QDateTime(day, QTime(12, 0)));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        // The preparation starts from the first rows: the rest are still to be read.
        QSqlQuery* rows = frmFastReportData->adoDoorInOut.Query();
        QVERIFY(rows);
        QCOMPARE(rows->at(), TReportEngine::StreamSliceRows - 1);
        TReportPreview* view = frmFastReportView->frPreview1;
        QTRY_VERIFY(view->PageCount() >= 1);
        QTRY_VERIFY(view->Complete());
        TPreparedReport whole;
        QString error;
        QVERIFY2(engine.Prepare(&whole, &error), qPrintable(error));
        QVERIFY(whole.pages.size() > 40);
        QCOMPARE(view->PageCount(), int(whole.pages.size()));
        QVERIFY(view->Report() == whole);
        QVERIFY(shownPage(view->PageCount()).FindText(QStringLiteral("Page %1 / %1").arg(view->PageCount())));
        // Saved as a prepared report and loaded back: the same pages, held packed as before.
        const qint64 packed = view->PackedBytes();
        const QString frp = m_program.dir->filePath(QStringLiteral("long.frp"));
        QVERIFY(frmFastReportView->SaveReportAs(frp));
        QVERIFY(frmFastReportView->LoadReportFrom(frp));
        QVERIFY(view->Report() == whole);
        QVERIFY2(view->PackedBytes() > 0 && view->PackedBytes() < 2 * packed, qPrintable(QString::number(packed)));
        const QString pdf = m_program.dir->filePath(QStringLiteral("long.pdf"));
        QVERIFY(frmFastReportView->SaveReportAs(pdf));
        QVERIFY(QFileInfo(pdf).size() > 10000);
        const QString csv = m_program.dir->filePath(QStringLiteral("long.csv"));
        QVERIFY(frmFastReportView->SaveReportAs(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("2026/04/01;"), 4500);
        // A second print while the first is still being prepared replaces it.
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QTRY_VERIFY(view->Complete());
        QCOMPARE(view->PageCount(), int(whole.pages.size()));
        // Saved at once, while most rows are still to be read from the event loop that the save
        // holds up: the save reads them itself and writes every row.
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QVERIFY(!view->Complete());
        QVERIFY(frmFastReportView->SaveReportAs(csv));
        QVERIFY(view->Complete());
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("2026/04/01;"), 4500);
        // The page count printed: the pages are handed out once the last is in.
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QCOMPARE(view->Pages().count, int(whole.pages.size()));
        // Without it each page is final as it comes: a PDF is written from the first page on while
        // the rest is prepared (the formats that need every page first still wait).
        QFile layout(ReportFolder + QStringLiteral("DoorInOut.frf"));
        QVERIFY(layout.open(QIODevice::ReadOnly));
        QByteArray noCount = layout.readAll();
        QVERIFY(noCount.contains(" / [TotalPages]"));
        noCount.replace(" / [TotalPages]", "");
        QFile shortLayout(ReportFolder + QStringLiteral("DoorInOutNoCount.frf"));
        QVERIFY(shortLayout.open(QIODevice::WriteOnly) && shortLayout.write(noCount) == noCount.size());
        shortLayout.close();
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOutNoCount.frf"), false));
        QCOMPARE(view->Pages().count, -1);
        QVERIFY(!view->Complete());
        QVERIFY(frmFastReportView->SaveReportAs(pdf));
        QVERIFY(view->Complete());
        QCOMPARE(view->PageCount(), int(whole.pages.size()));
        QVERIFY(shownPage(view->PageCount()).FindText(QStringLiteral("Page %1").arg(view->PageCount())));
        engine.SetPrintTime(QDateTime());
        frmFastReportView->ui->btnClose->click();
        QCOMPARE(view->PageCount(), 0);
    }

    // Printed from a modal record dialog, the preview comes up over it and takes the operator's
    // clicks; once it closes the dialog behind takes them again.
    void previewOverItsCaller() {
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, QDate(2026, 3, 9));
        frmFastReportView->hide();
        QDialog caller;
        caller.setObjectName(QStringLiteral("frmDoorDataDay"));
        auto* print = new QPushButton(QStringLiteral("Print"), &caller);
        int prints = 0;
        connect(print, &QPushButton::clicked, &caller, [&] {
            ++prints;
            PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false);
        });
        caller.setModal(true);
        caller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&caller));
        QCOMPARE(QApplication::activeModalWidget(), &caller);
        clickThroughWindow(print);
        QCOMPARE(prints, 1);
        QVERIFY(QTest::qWaitForWindowExposed(frmFastReportView));
        TReportPreview* view = frmFastReportView->frPreview1;
        // Pages are prepared on their own thread; the preview shows the first once it is there.
        QTRY_VERIFY(view->Complete());
        QCOMPARE(view->PageCount(), 2);
        QTRY_COMPARE(view->CurrentPage(), 1);
        clickThroughWindow(frmFastReportView->ui->btnNext);
        QCOMPARE(view->CurrentPage(), 2);
        QVERIFY(caller.isVisible()); // open behind the preview
        clickThroughWindow(print);   // the preview is in front: the caller gets no click meanwhile
        QCOMPARE(prints, 1);
        clickThroughWindow(frmFastReportView->ui->btnClose);
        QVERIFY(!frmFastReportView->isVisible());
        clickThroughWindow(print);
        QCOMPARE(prints, 2);
        QVERIFY(frmFastReportView->isVisible());
        clickThroughWindow(frmFastReportView->ui->btnClose);
        caller.close();
        // Printed with no modal form open, the preview is an ordinary window again.
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QCOMPARE(frmFastReportView->windowModality(), Qt::NonModal);
    }

    // Load and Save of the preview open the same folder.
    void loadAndSaveOpenOneFolder() {
        QDir::setCurrent(m_program.dir->path()); // somewhere else than the folder they open
        QStringList folders;
        {
            ModalDriver driver([&folders](QWidget* w) {
                if (auto* d = qobject_cast<QFileDialog*>(w)) {
                    folders << QDir(d->directory()).absolutePath();
                    d->reject();
                }
            });
            frmFastReportView->ui->btnSave->click(); // first: no dialog has been used yet
            frmFastReportView->ui->btnLoad->click();
        }
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[0], folders[1]);
    }

    // Saved through the preview's dialog: a name typed without an extension gets the chosen
    // format's, or the first format's while none was chosen; the data exports carry the column heading once and the
    // rows, with no page header or footer between them.
    void savedThroughTheDialog() {
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, QDate(2026, 3, 9));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), true));
        QTRY_VERIFY(frmFastReportView->frPreview1->Complete());
        QCOMPARE(frmFastReportView->frPreview1->PageCount(), 2);
        const QDir out(m_program.dir->filePath(QStringLiteral("saved")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        struct Save {
            const char* filter;
            const char* typed;
            QStringList written;
        };
        const QList<Save> saves = {
            {nullptr, "first", {"first.frp"}}, // the type list left as it opens
            {"PDF file (*.pdf)", "noext", {"noext.pdf"}},
            {"PNG picture (*.png)", "pages", {"pages-1.png", "pages-2.png"}},
            {"CSV file (*.csv)", "table", {"table.csv"}},
            {"Text file (*.txt)", "plain", {"plain.txt"}},
            {"CSV file (*.csv)", "named.dat", {"named.dat"}},
        };
        for (const Save& save : saves) {
            const QString filter = save.filter ? QString::fromLatin1(save.filter) : QString();
            ModalDriver driver([&](QWidget* w) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (!d)
                    return;
                d->setDirectory(out.path());
                // As the operator picks it from the type list.
                auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                const int index = types && !filter.isEmpty() ? types->findText(filter) : -1;
                if (index >= 0) {
                    types->setCurrentIndex(index);
                    emit types->activated(index);
                    emit types->textActivated(filter);
                }
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromLatin1(save.typed));
                QMetaObject::invokeMethod(d, "accept");
            });
            frmFastReportView->ui->btnSave->click();
            QTRY_COMPARE(driver.seen.size(), 1);
            const QStringList files = out.entryList(QDir::Files);
            for (const QString& name : save.written)
                QVERIFY2(files.contains(name), qPrintable(name + QStringLiteral(" not in ") + files.join(u' ')));
            QVERIFY2(!files.contains(QString::fromLatin1(save.typed)) || save.written.contains(save.typed), save.typed);
        }
        const QStringList heading = {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                                     QStringLiteral("Door"), QStringLiteral("Status")};
        for (const auto& [name, separator] : {std::pair{"table.csv", ";"}, std::pair{"plain.txt", "  "}}) {
            QFile f(out.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QStringList lines = QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\\r?\\n")));
            if (lines.last().isEmpty())
                lines.removeLast();
            QCOMPARE(lines.size(), 61);
            QCOMPARE(lines.first(), heading.join(QLatin1String(separator)));
            for (int i = 1; i < lines.size(); ++i)
                QVERIFY2(lines[i].startsWith(QStringLiteral("2026/03/09") + QLatin1String(separator)),
                         qPrintable(QStringLiteral("%1 line %2: %3").arg(name).arg(i).arg(lines[i])));
        }
        frmFastReportView->ui->btnClose->click();
    }

    void failures() {
        QString error;
        selectEvents(frmFastReportData->adoDoorInOut, 30, 40, QDate(2026, 3, 9));
        QVERIFY(PrintReportTemplate(QStringLiteral("DoorInOut.frf"), false));
        QStringList seen;
        {
            ModalDriver driver([](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    box->accept();
            });
            // A missing template: stopped with its name; nothing of the earlier report stays.
            QVERIFY(!PrintReportTemplate(QStringLiteral("NoSuch.frf"), false));
            QCOMPARE(frmFastReportView->frPreview1->PageCount(), 0);
            // Another program's template.
            QFile f(ReportFolder + QStringLiteral("UserLog.frf"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("FRF\x02\x00\x00binary", 12));
            f.close();
            QVERIFY(!PrintReportTemplate(QStringLiteral("UserLog.frf"), false));
            // A dataset that cannot be opened: the database's text.
            frmFastReportData->adoRemoteLog.SQL = QStringLiteral("SELECT NoSuchColumn FROM RemoteControl");
            frmFastReportData->adoRemoteLog.Close();
            QVERIFY(!PrintReportTemplate(QStringLiteral("RemoteLog.frf"), false));
            seen = driver.seen;
        }
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0], QStringLiteral("QMessageBox:Report template NoSuch.frf cannot be read."));
        QCOMPARE(seen[1], QStringLiteral("QMessageBox:UserLog.frf is not a report template of this program."));
        QVERIFY2(seen[2].contains(QStringLiteral("The report data cannot be read: frDSRemoteLog: ")) &&
                     seen[2].contains(QStringLiteral("NoSuchColumn"), Qt::CaseInsensitive),
                 qPrintable(seen[2]));
    }

    void run() {
        openHost();
        if (QTest::currentTestFailed())
            return;
        headerRow();
        if (QTest::currentTestFailed())
            return;
        titlesOfThisStation();
        if (QTest::currentTestFailed())
            return;
        printing();
        if (QTest::currentTestFailed())
            return;
        longReportStreamed();
        if (QTest::currentTestFailed())
            return;
        previewOverItsCaller();
        if (QTest::currentTestFailed())
            return;
        loadAndSaveOpenOneFolder();
        if (QTest::currentTestFailed())
            return;
        savedThroughTheDialog();
        if (QTest::currentTestFailed())
            return;
        failures();
    }

private slots:
    void cleanup() {
        DeleteReportHost();
        m_program.close();
    }
    void sqlite() {
        OPEN_PROGRAM_FIXTURE(m_program, false);
        run();
    }
    void mariadb() {
        OPEN_PROGRAM_FIXTURE(m_program, true);
        run();
    }
};

QTEST_MAIN(TestReportHost)
#include "tst_reporthost.moc"
