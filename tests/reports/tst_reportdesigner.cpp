/*
 * These tests take the report designer from the template list, through editing by panel and mouse,
 * to saving and previewing. runList() opens the designer the way a user does, by choosing a row in
 * the list, while other tests build a TfrmReportDesigner directly and hand it a loaded template.
 * They share the program fixture, the report host and the templates in ReportFolder, all set up
 * once in initTestCase. Edits are saved under names in the scratch directory, so the templates
 * that later tests load keep their content.
 */
#include "ui_ReportDesigner.h"
#include "ui_ReportList.h"

#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/ReportHost.h"

#include "common/Language.h"
#include "reports/FastReport.h"
#include "reports/ReportDesigner.h"
#include "reports/ReportList.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMessageBox>
#include <QtTest>

// The tests run in the order they are declared and work on the same template folder. One that
// renames or overwrites a template affects those after it.
class TestReportDesigner : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    // QVERIFY returns only from the function it stands in, so after a failure here the caller
    // carries on, with the test already marked as failed. The destructor of QFile flushes and
    // closes the file.
    static void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A file that cannot be opened gives an empty array, which then fails the caller's comparison
    // with the expected content.
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens the designer through the list on the given row; the handler gets the designer.
    QStringList runList(int row, const std::function<void(TfrmReportDesigner*)>& inDesigner, bool* accepted) {
        // The list is declared before the driver because the handler compares each modal window
        // with it. The handler is called for each modal window in turn, and the calls nest:
        // clicking OK in the list opens the designer or a message box before that click returns.
        TfrmReportList list;
        ModalDriver driver([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->accept();
            } else if (auto* d = qobject_cast<TfrmReportDesigner*>(w)) {
                // The designer is accepted right after the callback, so callers copy out what they
                // want to check and keep no pointer to it.
                inDesigner(d);
                d->accept();
            } else if (w == &list) {
                list.ui->sgList->selectRow(row);
                // If the designer was refused, the list is still open when the click returns. It
                // is then rejected, as exec() below would otherwise never end.
                list.ui->btnOk->click();
                if (list.isVisible())
                    list.reject();
            }
        });
        *accepted = list.exec() == QDialog::Accepted;
        // The windows in the order they appeared. The list itself comes first, so a message box
        // that follows it is at index 1.
        return driver.seen;
    }

private slots:
    void initTestCase() {
        const QString why = m_program.open();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The host and the tests come after the templates are in place. Tests rename and overwrite
        // files in ReportFolder.
        QVERIFY(CopyProgramTemplates());
        CreateReportHost();
    }
    // Takes things down in reverse order: the report host goes while the program is still open.
    void cleanupTestCase() {
        DeleteReportHost();
        m_program.close();
    }

    void listEntries_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("names");
        // Report4 is missing, so reading stops there and Report5 is not listed.
        QTest::newRow("three") << QByteArray("Report1=Cards,CardHolder.frf\nReport2=Doors,DoorInOut.frf\n"
                                             "Report3=Alarms,AlarmInOut.frf\nReport5=Later,X.frf\n")
                               << QStringList(
                                      {QStringLiteral("Cards"), QStringLiteral("Doors"), QStringLiteral("Alarms")});
        // A name of two characters ends the list as a gap does: Report3 is well formed but is not
        // reached.
        QTest::newRow("two-character name ends it")
            << QByteArray("Report1=Cards,CardHolder.frf\nReport2=ab,DoorInOut.frf\nReport3=Alarms,AlarmInOut.frf\n")
            << QStringList({QStringLiteral("Cards")});
        // Without a comma there is no file name to split off, so the entry is not taken.
        QTest::newRow("no comma") << QByteArray("Report1=Cards CardHolder.frf\n") << QStringList();
        QTest::newRow("none") << QByteArray("Name=Name\n") << QStringList();
    }
    void listEntries() {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, names);
        const QString file = m_program.dir->filePath(QStringLiteral("Lang.TXT"));
        writeFile(file, "[frmReportList]\n" + section);
        // Each data row writes the same file name again. Without clearing the cache, the content
        // of an earlier row could be read.
        IniFile::clearCache();
        // ReadEntries() takes no file of its own; it reads from the section opened here, so it has
        // to run before CloseLanguage().
        OpenLanguageSection(QStringLiteral("frmReportList"), file);
        const auto entries = TfrmReportList::ReadEntries();
        CloseLanguage();
        QStringList got;
        for (const auto& e : entries)
            got << e.first;
        QCOMPARE(got, names);
        if (!entries.isEmpty())
            QCOMPARE(entries.first().second, QStringLiteral("CardHolder.frf"));
    }

    void listShowsTheShippedTemplates() {
        TfrmReportList list;
        list.show();
        QCOMPARE(list.ui->sgList->rowCount(), 9);
        QCOMPARE(list.ui->sgList->item(0, 1)->text(), QStringLiteral("CardHolder.frf"));
        QCOMPARE(list.ui->sgList->horizontalHeaderItem(1)->text(), QStringLiteral("File"));
        QCOMPARE(list.ui->sgList->columnWidth(0), 200);
        // Each listed file must exist in ReportFolder, so an entry added to the list without its
        // template fails here by name.
        for (int r = 0; r < 9; ++r)
            QVERIFY2(QFile::exists(ReportFolder + list.ui->sgList->item(r, 1)->text()),
                     qPrintable(list.ui->sgList->item(r, 1)->text()));
    }

    void okOpensTheDesigner() {
        bool accepted = false;
        // Starts at -1, a value no template can give, so a designer that never opened is not
        // mistaken for an empty layout.
        int bands = -1;
        QString file;
        const QStringList seen = runList(
            2,
            [&](TfrmReportDesigner* d) {
                // Copied out here because the designer is closed when runList() returns.
                bands = int(d->Template.bands.size());
                file = d->FileName;
                // Fields of a data source are offered as source and quoted column inside brackets;
                // built-in values such as Page# have no source.
                QVERIFY(d->FieldChoices().contains(QStringLiteral("[frDSCard.\"CardNo\"]")));
                QVERIFY(d->FieldChoices().contains(QStringLiteral("[ReportTitle.\"ReportCorp\"]")));
                QVERIFY(d->FieldChoices().contains(QStringLiteral("[Page#]")));
            },
            &accepted);
        QVERIFY(accepted);
        QCOMPARE(bands, 5);
        QCOMPARE(file, ReportFolder + QStringLiteral("DoorInOut.frf"));
        QVERIFY(seen.contains(QStringLiteral("frmReportDesigner")));
    }

    void missingAndForeignTemplates() {
        // A missing file: said so, then an empty layout under its name (never the previous one).
        QVERIFY(
            QFile::rename(ReportFolder + QStringLiteral("UserLog.frf"), ReportFolder + QStringLiteral("UserLog.old")));
        bool accepted = false;
        int bands = -1;
        QStringList seen = runList(
            5, [&](TfrmReportDesigner* d) { bands = int(d->Template.bands.size()); }, &accepted);
        QVERIFY(accepted);
        // 0 means that the designer opened with an empty layout; -1 would mean that it did not
        // open.
        QCOMPARE(bands, 0);
        QCOMPARE(seen.at(1), QStringLiteral("QMessageBox:Report template UserLog.frf cannot be read."));
        QVERIFY(
            QFile::rename(ReportFolder + QStringLiteral("UserLog.old"), ReportFolder + QStringLiteral("UserLog.frf")));
        // Another program's file: said so, and not opened (so it cannot be overwritten).
        const QByteArray foreign("\x11\x00FRF2.5 binary", 15);
        // RemoteLog.frf keeps this content for the rest of the run, so tests declared further down
        // must not load it as a template.
        writeFile(ReportFolder + QStringLiteral("RemoteLog.frf"), foreign);
        // QFAIL leaves only the callback, but it marks the test as failed, which is enough here.
        seen = runList(
            4, [&](TfrmReportDesigner*) { QFAIL("designer opened"); }, &accepted);
        QVERIFY(!accepted);
        QVERIFY(seen.contains(QStringLiteral("QMessageBox:RemoteLog.frf is not a report template of this program.")));
        // The refusal must leave the file as it was, byte for byte.
        QCOMPARE(readFile(ReportFolder + QStringLiteral("RemoteLog.frf")), foreign);
    }

    // On a 1024 x 768 screen the designer fits with its property panel in full.
    void fitsASmallScreen() {
        TfrmReportDesigner d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // 1016 x 720 leaves 8 pixels of the width and 48 of the height for what surrounds the
        // window on such a screen.
        QVERIFY2(d.width() <= 1016 && d.height() <= 720, qPrintable(QStringLiteral("%1x%2").arg(d.width()).arg(d.height())));
        // A layout can't shrink a window below its minimum size hint, so a hint that is too wide
        // would not fit even if the user resized the window.
        QVERIFY(d.minimumSizeHint().width() <= 1016);
        for (const char* name : {"gbObject", "pnTools"}) {
            auto* w = d.findChild<QWidget*>(QLatin1String(name));
            QVERIFY(w);
            // The panel may be nested in other widgets, so its corner is mapped to the designer's
            // coordinates first. Being inside the window is not enough: it must also have its
            // minimum width, or its fields would be squeezed.
            const QRect r(w->mapTo(&d, QPoint(0, 0)), w->size());
            QVERIFY2(d.rect().contains(r) && w->width() >= w->minimumSizeHint().width(), name);
        }
    }

    void editAndSaveRoundTrip() {
        TReportTemplate t;
        QString error;
        QVERIFY(t.LoadFromFile(ReportFolder + QStringLiteral("CardHolder.frf"), &error));
        const QString file = m_program.dir->filePath(QStringLiteral("Edited.frf"));
        TfrmReportDesigner d;
        // The template is loaded from one file and given the name of another, so saving leaves
        // CardHolder.frf as it is.
        d.SetTemplate(t, file, &frmFastReportData->Sources);
        d.show();
        d.AddBand(TReportBandKind::GroupHeader);
        // AddBand() selects the new band. It goes in at its place in print order, between the
        // column header and the master data, and not at the end, so its index is asked for.
        const int group = d.SelectedBand();
        QCOMPARE(d.Template.bands[group].kind, TReportBandKind::GroupHeader);
        QCOMPARE(d.Template.bands[group - 1].kind, TReportBandKind::ColumnHeader); // in print order
        d.ui->edCondition->setText(QStringLiteral("[frDSCard.\"DepartmentName\"]"));
        // setText() emits textChanged but not textEdited, which Qt sends only for typing. The
        // signal is emitted by hand so that the designer takes the text as an edit.
        emit d.ui->edCondition->textEdited(d.ui->edCondition->text());
        d.ui->edBandHeight->setValue(8);
        // The new object becomes the selected one, and the panel changes that follow apply to it.
        QVERIFY(d.AddObject(TReportObjectKind::Text, QStringLiteral("Dept ")));
        d.ui->cmbField->setCurrentText(QStringLiteral("[frDSCard.\"DepartmentName\"]"));
        d.ui->btnInsertField->click();
        d.ui->chkBold->setChecked(true);
        d.ui->edSize->setValue(11);
        d.ui->cmbAlign->setCurrentIndex(2);
        d.ui->chkFrameBottom->setChecked(true);
        d.ui->edX->setValue(12.5);
        // A reference into the object list, to be used only until the next AddObject(), which may
        // move the list's elements.
        const TReportObject& added = d.Template.bands[group].objects.last();
        QCOMPARE(added.text, QStringLiteral("Dept [frDSCard.\"DepartmentName\"]"));
        QVERIFY(added.font.bold);
        QCOMPARE(added.font.size, 11.0);
        // The mask drops the vertical part of the alignment, which this test leaves open.
        QCOMPARE(added.align & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
        QCOMPARE(added.frame, int(FrameBottom));
        QCOMPARE(added.rect.x(), 12.5);
        QVERIFY(d.AddObject(TReportObjectKind::Line));
        QVERIFY(d.AddObject(TReportObjectKind::Picture, QStringLiteral("[frDSCard.\"Photo\"]")));
        // Deletes the object added last, as that one is selected. The text and the line remain,
        // hence 2.
        d.DeleteSelected(); // the picture again
        QCOMPARE(d.Template.bands[group].objects.size(), 2);
        // Moving an object onto the master band hands it over.
        const int master = group + 1;
        QCOMPARE(d.Template.bands[master].kind, TReportBandKind::MasterData);
        d.Select(group, 0);
        const int masterObjects = int(d.Template.bands[master].objects.size());
        // The position is given on the page, while a stored rectangle is relative to the margin
        // and its band. So left + 100 becomes 100, and 0.2 mm below the band's top snaps to 0.
        d.PlaceSelected(QRectF(d.Template.page.left + 100, d.BandTop(master) + 0.2, 30, 5));
        QCOMPARE(d.SelectedBand(), master);
        QCOMPARE(d.Template.bands[master].objects.size(), masterObjects + 1);
        QCOMPARE(d.Template.bands[master].objects.last().rect, QRectF(100, 0, 30, 5));
        QVERIFY(d.Modified);
        QVERIFY(d.SaveTemplate());
        QVERIFY(!d.Modified);
        TReportTemplate back;
        QVERIFY(back.LoadFromFile(file, &error));
        QVERIFY(back == d.Template);

        // A failed save says so and leaves nothing behind.
        d.FileName = m_program.dir->filePath(QStringLiteral("no/such/dir/Edited.frf"));
        // The name is copied out of the driver inside the block, because the driver ends with it.
        QStringList seen;
        {
            ModalDriver driver([](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    box->accept();
            });
            QVERIFY(!d.SaveTemplate());
            seen = driver.seen;
        }
        QCOMPARE(seen, QStringList({QStringLiteral("QMessageBox:Report template Edited.frf could not be saved.")}));
        QVERIFY(!QFile::exists(d.FileName));
    }

    void mouseMovesAndResizes() {
        TReportTemplate t;
        QString error;
        QVERIFY(t.LoadFromFile(ReportFolder + QStringLiteral("DoorInOut.frf"), &error));
        TfrmReportDesigner d;
        // No file name and no data sources: this test changes only the layout in memory and saves
        // nothing.
        d.SetTemplate(t, QString(), nullptr);
        d.resize(1100, 760);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const int master = 2;
        QCOMPARE(d.Template.bands[master].kind, TReportBandKind::MasterData);
        const QRectF before = d.Template.bands[master].objects[3].rect; // ControllerName
        QGraphicsView* view = d.ui->pgCanvas;
        // Turns scene millimetres into viewport pixels. The result depends on the scroll position,
        // so points are worked out only after ensureVisible() has run.
        auto viewPos = [&](double x, double y) { return view->mapFromScene(QPointF(x, y)); };
        const double top = d.BandTop(master);
        const double left = d.Template.page.left;
        view->ensureVisible(QRectF(left + before.x(), top, 10, 10));
        // Select with a click, then drag 20 mm to the right.
        const QPoint grab = viewPos(left + before.x() + 5, top + 2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, grab);
        QTRY_COMPARE(d.SelectedObject(), 3);
        // Pressed 5 mm inside the object and released at 25 mm, so it moves by 20 mm. The stop at
        // 15 mm makes it a drag in steps, as with a real mouse.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(view->viewport(), viewPos(left + before.x() + 15, top + 2));
        QTest::mouseMove(view->viewport(), viewPos(left + before.x() + 25, top + 2));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, viewPos(left + before.x() + 25, top + 2));
        // Positions snap to half millimetres.
        QTRY_VERIFY(std::abs(d.Template.bands[master].objects[3].rect.x() - (before.x() + 20)) <= 0.5);
        // The same size shows that the drag moved the object and did not resize it.
        QCOMPARE(d.Template.bands[master].objects[3].rect.size(), before.size());
        // The corner of the selected object resizes it (the last column, which nothing covers).
        const QRectF last = d.Template.bands[master].objects[4].rect;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewPos(left + last.x() + 5, top + 2));
        QTRY_COMPARE(d.SelectedObject(), 4);
        // Half a millimetre inside the corner, to hit the resize grip. The release point is 10 mm
        // further left at the same height, so only the width changes, by 10 mm.
        const QPoint corner = viewPos(left + last.right() - 0.5, top + last.bottom() - 0.5);
        const QPoint to = viewPos(left + last.right() - 10.5, top + last.bottom() - 0.5);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(view->viewport(), viewPos(left + last.right() - 5, top + last.bottom() - 0.5));
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QTRY_VERIFY(std::abs(d.Template.bands[master].objects[4].rect.width() - (last.width() - 10)) <= 0.5);
        // Resizing by this corner must leave the opposite one where it was.
        QCOMPARE(d.Template.bands[master].objects[4].rect.topLeft(), last.topLeft());
    }

    void closingAsksToSave() {
        TReportTemplate t;
        QString error;
        QVERIFY(t.LoadFromFile(ReportFolder + QStringLiteral("UserLog.frf"), &error));
        const QString file = m_program.dir->filePath(QStringLiteral("Asked.frf"));
        TfrmReportDesigner d;
        d.SetTemplate(t, file, nullptr);
        d.show();
        // Any change will do: without one there would be nothing to ask about on closing.
        QVERIFY(d.AddObject(TReportObjectKind::Rect));
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        // The handler reads answer by reference, so one driver can press Cancel the first time and
        // Yes the second.
        ModalDriver driver([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(answer)->click();
        });
        d.ui->btnClose->click(); // Cancel: stays open
        QVERIFY(d.isVisible());
        answer = QMessageBox::Yes;
        d.ui->btnClose->click(); // Yes: saved, then closed
        QVERIFY(!d.isVisible());
        // value(0) gives an empty text if no box appeared, so the comparison fails cleanly where
        // at(0) would be out of range.
        QCOMPARE(driver.seen.value(0), QStringLiteral("QMessageBox:Save the changes to Asked.frf?"));
        TReportTemplate back;
        QVERIFY(back.LoadFromFile(file, &error));
        QVERIFY(back == d.Template);
    }

    void previewWithCurrentData() {
        TReportTemplate t;
        QString error;
        QVERIFY(t.LoadFromFile(ReportFolder + QStringLiteral("CardHolder.frf"), &error));
        TfrmReportDesigner d;
        d.SetTemplate(t, QString(), &frmFastReportData->Sources);
        d.show();
        QStringList seen;
        {
            // A message box is a QDialog too, so an error box would also be accepted here. It
            // would then show up in seen and fail the comparison below.
            ModalDriver driver([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
            d.ui->btnPreview->click();
            seen = driver.seen;
        }
        QCOMPARE(seen, QStringList({QStringLiteral("dlgDesignPreview")}));
    }
};

// Widgets need the application object that this macro creates along with main().
QTEST_MAIN(TestReportDesigner)
#include "tst_reportdesigner.moc"
