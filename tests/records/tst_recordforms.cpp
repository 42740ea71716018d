// The record dialogs and views as the operator meets them: lists and defaults of the holder
// dialog, a refused range that leaves no earlier result behind, the view opened over the
// selection with translated column titles.
#include "ui_ExportTransaction.h"
#include "ui_HolderInOutDay.h"
#include "ui_RecordDay.h"
#include "ui_RecordView.h"

#include "RecordFixture.h"
#include "support/ModalDriver.h"
#include "support/ReportHost.h"

#include "common/Language.h"
#include "records/ExportTransaction.h"
#include "records/RecordForms.h"
#include "records/RecordModel.h"
#include "reports/FastReport.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPreview.h"

#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

using namespace RecordFixture;

namespace {

// The day of the three events that init() writes. Tests that count rows depend on nothing else
// being logged on it, so the long-selection test puts its own events on the following day.
const QDate Day(2026, 3, 4);

// Takes the expected wording from the language file by key, so a comparison follows a reworded
// text instead of breaking on it. Placeholders such as %1 come back unfilled; the caller fills
// them or cuts the text before them.
QString message(const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); }

// The report host with the program's templates, for as long as the guard lives.
auto openReportHost() {
    CopyProgramTemplates({}); // every file of the folder, as before
    // The guard is built directly in the caller's variable, so the host lasts as long as that
    // variable. The result has to be kept in a named local; a discarded one would end the host at
    // the end of the statement.
    return ScopedReportHost();
}

} // namespace

// QtTest runs init() and cleanup() around every test function and every data row, so a test may
// drop tables or add thousands of events without disturbing the next. Globals such as
// ExportSettings are not part of the fixture member and need resetting by the test that changes
// them.
class TestRecordForms : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

private slots:
    void init() {
        OPEN_PROGRAM_FIXTURE(m_program, false);
        QVERIFY(controller(1, 1, 1, QStringLiteral("Front")));
        QVERIFY(controller(1, 2, 2, QStringLiteral("Back")));
        // The trailing space is deliberate input: holderListsAndDefaults() expects the list entry
        // "11:Sales", without it.
        QVERIFY(department(11, QStringLiteral("Sales ")));
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Ann"), 11));
        QVERIFY(card(13, QStringLiteral("S13"), QStringLiteral("Bob"), 11));
        QVERIFY(inOut(1, 1, 12, Day, QStringLiteral("08:00:00")));
        QVERIFY(inOut(2, 1, 13, Day, QStringLiteral("09:00:00")));
        // This event has card 0 and code 31, unlike the two card events above. The door dialog
        // selects it alone, while the holder view for the door Back leaves it out, so the two logs
        // can be told apart by their row counts.
        QVERIFY(inOut(2, 31, 0, Day, QStringLiteral("10:00:00")));
    }
    void cleanup() { m_program.close(); }

    void holderListsAndDefaults() {
        TfrmHolderInOutDay dialog;
        dialog.show();
        QVERIFY(dialog.ui->chkValid->isChecked());
        QVERIFY(dialog.ui->rbAll->isChecked());
        QCOMPARE(dialog.ui->edTimeStart->text(), QStringLiteral("00:00"));
        QCOMPARE(dialog.ui->edTimeEnd->text(), QStringLiteral("24:00"));
        // Card number, staff number and name all belong to the first card written by init(), so
        // the three fields have to be filled from the same record.
        QCOMPARE(dialog.ui->edCardNo->text(), QStringLiteral("12"));
        QCOMPARE(dialog.ui->edStaff->text(), QStringLiteral("S12"));
        QCOMPARE(dialog.ui->edHolder->text(), QStringLiteral("Ann"));
        QCOMPARE(dialog.ui->edDoor->count(), 2);
        QCOMPARE(dialog.ui->edDoor->currentText(), QStringLiteral("Front"));
        QStringList departments;
        for (int i = 0; i < dialog.ui->edDepartment->count(); ++i)
            departments << dialog.ui->edDepartment->itemText(i);
        QVERIFY(departments.contains(QStringLiteral("11:Sales")));
        QCOMPARE(dialog.ui->edDepartment->currentIndex(), 0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Holder InOut Data"));
        QCOMPARE(dialog.ui->rbDepartment->text(), QStringLiteral("By Department"));
    }

    void viewShowsTheSelection() {
        TfrmHolderInOutDay dialog;
        dialog.show();
        dialog.ui->dtStart->setDate(Day);
        dialog.ui->dtEnd->setDate(Day);
        dialog.ui->rbDoor->setChecked(true);
        dialog.ui->edDoor->setCurrentIndex(1); // Back
        int rows = -1;
        QStringList titles;
        QString name;
        // The driver has to exist before the click on btnView, because the click does not return
        // until the modal view is closed; everything done inside the view happens in this
        // callback. Results are copied to locals and compared afterwards, since a failing QCOMPARE
        // returns only from the function it stands in, which here would be the lambda.
        ModalDriver driver([&](QWidget* modal) {
            auto* view = qobject_cast<TRecordView*>(modal);
            if (!view) {
                modal->close();
                return;
            }
            name = view->objectName();
            rows = view->model()->rowCount();
            for (int c = 0; c < view->model()->columnCount(); ++c)
                titles << view->model()->headerData(c, Qt::Horizontal).toString();
            // The global pointer names the view while it is open and has to be null again once it
            // has closed, which is checked after the click returns.
            QCOMPARE(frmHolderInOutView, view);
            view->ui->btnClose->click();
        });
        dialog.ui->btnView->click();
        QCOMPARE(name, QStringLiteral("frmHolderInOutView"));
        // Two events lie on the door Back that day, 09:00 with card 13 and 10:00 with card 0. Only
        // the one with a card belongs in this view, hence one row and not two.
        QCOMPARE(rows, 1);
        QCOMPARE(titles, QStringList({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Door"),
                                      QStringLiteral("Card No"), QStringLiteral("Staff"), QStringLiteral("Name"),
                                      QStringLiteral("Status")}));
        QCOMPARE(frmHolderInOutView, nullptr);
        QVERIFY(dialog.model());
    }

    // The entry column picks which input the test spoils, and messageKey names the text that must
    // be shown for it.
    void refusedEntriesLeaveNoResult_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("end before start") << "range" << "DateRangeError";
        QTest::newRow("time 25:00") << "time" << "TimeRangeError";
        QTest::newRow("card number abc") << "card" << "NotWholeNumber";
    }

    void refusedEntriesLeaveNoResult() {
        QFETCH(QString, entry);
        QFETCH(QString, messageKey);
        TfrmHolderInOutDay dialog;
        dialog.show();
        dialog.ui->dtStart->setDate(Day);
        dialog.ui->dtEnd->setDate(Day);
        // A valid query comes first so that a model exists. Without it the final check for a null
        // model would pass even if a refused entry left the earlier result in place.
        QVERIFY(dialog.OpenRecordQuery());
        QVERIFY(dialog.model());
        if (entry == QLatin1String("range"))
            dialog.ui->dtStart->setDate(Day.addDays(1));
        if (entry == QLatin1String("time")) {
            // The time limits and, below, the card number are switched on as criteria before the
            // bad value is typed, so the bad value belongs to the selection being asked for.
            dialog.ui->chkTime->setChecked(true);
            dialog.ui->edTimeEnd->setText(QStringLiteral("25:00"));
        }
        if (entry == QLatin1String("card")) {
            dialog.ui->rbCardNo->setChecked(true);
            dialog.ui->edCardNo->setText(QStringLiteral("abc"));
        }
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        dialog.ui->btnView->click();
        // Exactly one window may appear: the message. A view opened in spite of the refusal would
        // be counted as a second one.
        QCOMPARE(driver.seen.size(), 1);
        // Only the part before the first placeholder is compared, because the shown text has its
        // value filled in. A text like "Bad value %1" would give "Bad value "; a text without a
        // percent sign is compared whole, still as a prefix.
        const QString expected = message(qPrintable(messageKey)).section(u'%', 0, 0);
        QVERIFY2(driver.seen.first().startsWith(QStringLiteral("QMessageBox:") + expected), qPrintable(driver.seen.first()));
        QVERIFY(!dialog.model()); // nothing of the earlier selection is left to show
    }

    void plainDialogsSelectTheirLog() {
        TfrmDoorDataDay dialog;
        dialog.show();
        QCOMPARE(dialog.objectName(), QStringLiteral("frmDoorDataDay"));
        dialog.ui->dtStart->setDate(Day);
        dialog.ui->dtEnd->setDate(Day);
        QVERIFY(dialog.OpenRecordQuery());
        // Of the day's three events only the one with code 31 is in this log; column 3 holds the
        // door's name, not its number.
        QCOMPARE(dialog.model()->rowCount(), 1);
        QCOMPARE(dialog.model()->index(0, 3).data().toString(), QStringLiteral("Back"));
    }

    void databaseFailureIsShown() {
        TfrmUserLogDay dialog;
        dialog.show();
        // The table goes only after the dialog is shown, so the failure strikes the query itself
        // and not the opening of the dialog.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE UserRun")));
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        QVERIFY(!dialog.OpenRecordQuery());
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().startsWith(QStringLiteral("QMessageBox:") + message("DatabaseReadError")));
        QVERIFY(!dialog.model());
    }

    void exportDialogSaysWhatItWrote_data() {
        QTest::addColumn<bool>("chosenFile");
        QTest::addColumn<bool>("writable");
        QTest::newRow("day files") << false << true;
        QTest::newRow("chosen file") << true << true;
        QTest::newRow("chosen file in a missing folder") << true << false;
        QTest::newRow("day files under a missing folder") << false << false;
    }

    void exportDialogSaysWhatItWrote() {
        QFETCH(bool, chosenFile);
        QFETCH(bool, writable);
        QTemporaryDir out;
        // Reset here as well as at the end: a failed check returns early and skips the last line,
        // so the next data row cannot count on it.
        ExportSettings = TExportSettings();
        ExportSettings.SubDir = 0;
        // The temporary folder exists but "no/such" below it does not, which makes the day files
        // fail without touching permissions. The folder is new for each data row and is removed
        // when the function returns.
        ExportSettings.Path = out.path() + (writable ? QStringLiteral("/") : QStringLiteral("/no/such/"));
        TfrmExportTransaction dialog;
        dialog.show();
        QVERIFY(!dialog.ui->edExportFile->isEnabled());
        dialog.ui->dtStart->setDate(Day);
        dialog.ui->dtEnd->setDate(Day);
        const QString file = out.filePath(writable ? QStringLiteral("all.txt") : QStringLiteral("missing/all.txt"));
        if (chosenFile) {
            // click() also emits clicked(), as an operator's click does, where setChecked() would
            // emit only toggled(). The file name field is disabled until this box is changed.
            dialog.ui->chkDefault->click();
            QVERIFY(dialog.ui->edExportFile->isEnabled());
            dialog.ui->edExportFile->setText(file);
        }
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        dialog.ui->btnExport->click();
        QCOMPARE(driver.seen.size(), 1);
        // The count is 2 for the day files and for the single chosen file alike, although init()
        // wrote three events for the day. A failed export still reports its count, as 0.
        const QString done = message("ExportDone").arg(writable ? 2 : 0);
        if (writable) {
            QCOMPARE(driver.seen.first(), QStringLiteral("QMessageBox:") + done);
        } else {
            const QString text = driver.seen.first();
            QVERIFY2(text.startsWith(QStringLiteral("QMessageBox:") + message("ExportFileError")), qPrintable(text));
            // The error has to name the place that failed: the chosen file if there is one,
            // otherwise the export folder. The closing count follows in the same box, so the
            // operator sees one message and not two.
            QVERIFY2(text.contains(chosenFile ? file : ExportSettings.Path), qPrintable(text));
            QVERIFY2(text.endsWith(done), qPrintable(text));
        }
        QVERIFY(dialog.ui->btnExport->isEnabled());
        QVERIFY(dialog.ui->btnClose->isEnabled());
        // A full bar only for an export that wrote everything.
        QCOMPARE(dialog.ui->pbProcess->value() == dialog.ui->pbProcess->maximum(), writable);
        ExportSettings = TExportSettings();
    }

    // Print reads the selection into the report and shows it in the preview; the view's print
    // prints the same selection.
    void printShowsTheSelection() {
        // Declared before the dialog, so it is destroyed after it and the report host outlives
        // everything that prints through it.
        const auto host = openReportHost();
        TfrmDoorDataDay dialog;
        dialog.show();
        dialog.ui->dtStart->setDate(Day);
        dialog.ui->dtEnd->setDate(Day);
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        dialog.ui->btnPrint->click();
        // The preview is not expected as a modal window. The driver is there to close an error box
        // that would otherwise block the click, and its text then becomes the failure message.
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.join(u'\n')));
        QVERIFY(frmFastReportView->isVisible());
        const TPreparedReport& pages = frmFastReportView->frPreview1->Report();
        QVERIFY(!pages.pages.isEmpty());
        const QStringList texts = pages.pages.first().Texts();
        QVERIFY2(texts.contains(QStringLiteral("Back")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Door Event Report")), qPrintable(texts.join(u'|')));
        // Front has an event on the same day, but a card event, so its name on the page would mean
        // the report read more than the dialog's selection.
        QVERIFY(!texts.contains(QStringLiteral("Front"))); // only the day's door event
    }

    // A view over a long selection: Ctrl+End goes to its last record at once and Ctrl+Home back
    // to its first, a wheel notch moves one record, and the rows held stay within the model's
    // window. Its print reads the selection as the dialog's print does, a slice at a time, and
    // leaves the grid where it was; closing the view lets go of every row it read.
    void viewEndsPrintAndCloseLetGoOfTheRows() {
        const auto host = openReportHost();
        constexpr int events = 4500;
        // One transaction commits all the inserts together instead of each on its own, and it is
        // finished before the dialog reads the table.
        QVERIFY(frmSysLib->adoConn.transaction());
        // Event i is stamped i seconds after midnight, so a row's time tells its position: row
        // 2000 is 00:33:20 and the last, row 4499, is 01:14:59. The later checks on times rest on
        // this.
        for (int i = 0; i < events; ++i)
            QVERIFY(inOut(1, 31, 0, Day.addDays(1), QTime(0, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss"))));
        QVERIFY(frmSysLib->adoConn.commit());
        TfrmDoorDataDay dialog;
        dialog.show();
        dialog.ui->dtStart->setDate(Day.addDays(1));
        dialog.ui->dtEnd->setDate(Day.addDays(1));
        int count = -1, atEnd = -1, atHome = -1, afterNotch = -1, held = -1, datasetRow = -1, pages = -1;
        QString endTime, homeTime, shownBefore, shownAfter;
        int rowBefore = -1, rowAfter = -1, scrollBefore = -1, scrollAfter = -1;
        bool printed = false;
        ModalDriver driver([&](QWidget* modal) {
            auto* view = qobject_cast<TRecordView*>(modal);
            if (modal == frmFastReportView)
                return; // the preview comes up over the view while its pages are made
            // Any other modal window, such as an error box, is closed so the test cannot hang; it
            // stays in the driver's list and fails the check after the click.
            if (!view) {
                modal->close();
                return;
            }
            RecordModel* model = view->model();
            QTableView* grid = view->ui->dgView;
            count = model->rowCount();
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
            atEnd = grid->currentIndex().row();
            endTime = model->index(atEnd, 1).data().toString();
            QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
            atHome = grid->currentIndex().row();
            homeTime = model->index(atHome, 1).data().toString();
            // An angle delta of -120 is one standard wheel step towards the user. It is sent
            // straight after Ctrl+Home, so the current row has to go from 0 to 1; scrolling the
            // grid alone would not pass.
            QWheelEvent notch(QPointF(5, 5), grid->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &notch);
            afterNotch = grid->currentIndex().row();
            // Somewhere in the middle, as after dragging the scroll bar there.
            grid->setCurrentIndex(model->index(2000, 0));
            grid->scrollTo(grid->currentIndex(), QAbstractItemView::PositionAtTop);
            QCoreApplication::processEvents();
            rowBefore = grid->currentIndex().row();
            scrollBefore = grid->verticalScrollBar()->value();
            // rowAt(0) is the topmost visible row, so this reads what the grid really shows and
            // not just which row is current.
            shownBefore = model->index(grid->rowAt(0), 1).data().toString();
            view->ui->btnPrint->click();
            printed = frmFastReportView->isVisible();
            // The dataset's position has to be read before the next processEvents(), because the
            // event loop goes on reading further slices. If there is no query, datasetRow keeps
            // its -1 and the comparison fails.
            if (QSqlQuery* rows = frmFastReportData->adoDoorInOut.Query())
                datasetRow = rows->at();
            QCoreApplication::processEvents();
            rowAfter = grid->currentIndex().row();
            scrollAfter = grid->verticalScrollBar()->value();
            shownAfter = model->index(grid->rowAt(0), 1).data().toString();
            // Taken after the jumps to the end, the start and the middle and after the print, so
            // rows piling up from any of these would show in the number.
            held = model->heldRows();
            TReportPreview* preview = frmFastReportView->frPreview1;
            // Waiting runs the event loop, which the remaining slices need. If the report is not
            // complete in time, pages stays -1 and the page check fails.
            if (QTest::qWaitFor([preview] { return preview->Complete(); }))
                pages = preview->PageCount();
            view->ui->btnClose->click();
        });
        dialog.ui->btnView->click();
        // The first window seen has to be the view itself, and no message box may have appeared at
        // any point, including those the callback closed.
        QVERIFY2(driver.seen.first() == QStringLiteral("frmDoorDataView") &&
                     !driver.seen.join(u'\n').contains(QStringLiteral("QMessageBox")),
                 qPrintable(driver.seen.join(u'\n')));
        QCOMPARE(count, events); // the whole selection at once: the scroll bar is exact
        QCOMPARE(atEnd, events - 1);
        QCOMPARE(endTime, QStringLiteral("01:14:59"));
        QCOMPARE(atHome, 0);
        QCOMPARE(homeTime, QStringLiteral("00:00:00"));
        QCOMPARE(afterNotch, 1);
        QVERIFY(printed);
        // The print returned with the first slice read; the rest comes from the event loop.
        QCOMPARE(datasetRow, TReportEngine::StreamSliceRows - 1);
        QCOMPARE(rowAfter, rowBefore);
        QCOMPARE(rowBefore, 2000);
        QCOMPARE(scrollAfter, scrollBefore);
        QCOMPARE(shownAfter, shownBefore);
        QCOMPARE(shownBefore, QStringLiteral("00:33:20"));
        QVERIFY2(held <= RecordModel::HeldPages * RecordModel::PageRows, qPrintable(QString::number(held)));
        // At 112 rows or fewer to a page, 4500 rows need at least 41 pages, so a print cut short
        // to a few pages cannot pass.
        QVERIFY2(pages > 40, qPrintable(QString::number(pages))); // every row, not the grid's window
        // Closing the view empties the model but keeps the object, unlike a refused query, after
        // which the dialog has no model at all.
        QVERIFY(dialog.model());
        QCOMPARE(dialog.model()->rowCount(), 0);
        QCOMPARE(dialog.model()->heldRows(), 0);
    }

    void exportDialogRefusesAnEndBeforeTheStart() {
        TfrmExportTransaction dialog;
        dialog.show();
        dialog.ui->dtStart->setDate(Day.addDays(1));
        dialog.ui->dtEnd->setDate(Day);
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        dialog.ui->btnExport->click();
        // The whole list is compared, so the refusal must be the only window: no export result may
        // follow it.
        QCOMPARE(driver.seen, QStringList({QStringLiteral("QMessageBox:") + message("DateRangeError")}));
    }
};

// The class is declared in this source file, so its generated meta-object code has to be included
// below it; QtTest finds the private slots through that.
QTEST_MAIN(TestRecordForms)
#include "tst_recordforms.moc"
