// The card process window: its range fields, what a job disables while it runs, and how a job
// ends (the account in the status line and the sound), against the controller simulator.
#include "ui_CardProcess.h" // before the form's header: its global would shadow uic's parameter

#include "CardToolsRig.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "holders/CardProcess.h"
#include "support/ModalDriver.h"

#include <QMessageBox>
#include "support/RecordingPlayer.h"

#include <QtTest>

// Each test sets up its cards, controller faults and settings first and then calls openForm().
// Everything is driven through the form's own widgets, and the outcome is read back from the
// status line, the recorded sounds and the simulator.
class TestCardProcessForm : public QObject {
    Q_OBJECT
    CardToolsRig m_rig;
    RecordingPlayer* m_player = nullptr;
    // The global frmCardProcess points at this same object, so the two are set together in
    // openForm() and dropped together in cleanup().
    std::unique_ptr<TfrmCardProcess> m_form;

    void openForm() {
        m_rig.startEngine();
        m_form = std::make_unique<TfrmCardProcess>();
        m_form->setEngine(m_rig.engine());
        frmCardProcess = m_form.get();
        m_form->DeleteAllWaitMs = 0;
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // Forgets the sounds made while opening, so that counts such as the three clicks in the
        // navigator test cover only the test's own actions.
        m_player->opened.clear();
    }

    // Whether a text set on the status line reads whole there, wrapped at the form's size.
    bool fitsTheStatusLine(const QString& text) {
        // The text stays on the label afterwards; the previous one is not restored.
        QLabel* line = m_form->ui->lblProcess;
        line->setText(text);
        // setText() only posts a layout request. Delivering it here makes contentsRect() below
        // reflect the new text, not the geometry left by the previous one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect room = line->contentsRect();
        // With word wrap the text is broken at the label's width, so a text that is too long shows
        // up as excess height, and a single word that cannot be broken as excess width.
        const QRect need = line->fontMetrics().boundingRect(room, int(line->alignment()) | Qt::TextWordWrap, text);
        // The last condition maps the label's right edge into the form. Without it a label
        // stretched past the form's edge would count as fitting although its end is cut off.
        const bool fits = need.width() <= room.width() && need.height() <= room.height() &&
                          line->mapTo(m_form.get(), QPoint(line->width(), 0)).x() <= m_form->width();
        if (!fits)
            qWarning("\"%s\" needs %dx%d in %dx%d", qPrintable(text), need.width(), need.height(), room.width(),
                     room.height());
        return fits;
    }

private slots:
    void init() {
        OPEN_CARD_RIG(m_rig, false);
        SystemSound = 1;
        m_player = new RecordingPlayer(frmSysLib);
        frmSysLib->setPlayer(m_player);
        // Position and controller ID differ on purpose: the first controller has ID 5 and the
        // second ID 9. The tests, the simulator calls and the status texts all go by the ID.
        QVERIFY(m_rig.addController(1, 5, true, "Gate"));
        QVERIFY(m_rig.addController(2, 9, true, "Back"));
    }
    // The form goes before the rig because it was given the rig's engine, and the global is
    // cleared so that it does not point at a destroyed form.
    void cleanup() {
        m_form.reset();
        frmCardProcess = nullptr;
        m_rig.close();
    }

    // A number outside 1 to 2000 falls back to 1, not to the nearest limit: 2001 becomes 1, while
    // 2000 is kept.
    void rangeFieldsAlwaysHoldACardNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << "0"
                           << "1";
        QTest::newRow("2001") << "2001"
                              << "1";
        QTest::newRow("2000") << "2000"
                              << "2000";
        QTest::newRow("letters") << "ab"
                                 << "1";
    }
    void rangeFieldsAlwaysHoldACardNumber() {
        QFETCH(QString, typed);
        openForm();
        for (QLineEdit* e : {m_form->ui->edForm, m_form->ui->edTo}) {
            e->clear();
            QCOMPARE(e->text(), QString("1")); // deleting the text leaves "1"
            // setText() does not emit textEdited and is not stopped by a validator, so the form
            // has to correct text set by code as well as typed text.
            e->setText(typed);
            QTEST(e->text(), "shown");
        }
    }

    void navigatorsMoveTheRangeEnds() {
        openForm();
        QCOMPARE(m_form->ui->edControllerID->text(), QString("5"));
        QCOMPARE(m_form->ui->edControllerIDEnd->text(), QString("5"));
        m_form->ui->navControllerEndLast->click();
        QCOMPARE(m_form->ui->edControllerIDEnd->text(), QString("9"));
        QCOMPARE(m_form->ui->edControllerEnd->text(), QString("Back"));
        m_form->ui->navControllerNext->click();
        m_form->ui->navControllerNext->click(); // stays on the last
        QCOMPARE(m_form->ui->edControllerID->text(), QString("9"));
        // One click on Last and two on Next. The second Next moves nothing but still sounds.
        QCOMPARE(m_player->opened.count("Click.wav"), 3);
    }

    void aFailedTransferEndsWithTheErrorSoundAndNamesTheController() {
        QVERIFY(CardToolsRig::addCard(1, "AA", 1, 1));
        QVERIFY(CardToolsRig::addCard(2, "BB", 2, 1));
        m_rig.sim->setFault(9, ControllerSim::Fault::Silent);
        openForm();
        m_form->ui->edForm->setText("1");
        m_form->ui->edTo->setText("2");
        m_form->ui->navControllerEndLast->click();
        m_form->ui->chkAll->setChecked(true);
        // While the job runs, nothing that could start another one is usable.
        QStringList enabledDuringJob;
        // The click on Start returns only after the job has ended, so the buttons are sampled by a
        // timer that fires from the events processed while the job runs.
        QTimer probe;
        probe.setInterval(50);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (!m_form->jobRunning())
                return;
            for (QWidget* w : std::initializer_list<QWidget*>{m_form->ui->btnStart, m_form->ui->btnRead,
                                                              m_form->ui->btnImport, m_form->ui->btnExport,
                                                              m_form->ui->btnClose, m_form->ui->navController})
                if (w->isEnabled())
                    enabledDuringJob << w->objectName();
            // Proves that at least one tick fell inside the job. Without this marker an empty list
            // could also mean that nothing was looked at.
            enabledDuringJob << "<checked>";
        });
        probe.start();
        // Drops the click of the end navigator above, so that the first sound recorded is the
        // job's own.
        m_player->opened.clear();
        m_form->ui->btnStart->click();
        probe.stop();
        QVERIFY(enabledDuringJob.contains("<checked>"));
        enabledDuringJob.removeAll("<checked>");
        QCOMPARE(enabledDuringJob, QStringList());
        QVERIFY(!m_form->jobRunning());
        QVERIFY(m_form->ui->btnStart->isEnabled());
        const QString status = m_form->ui->lblProcess->text();
        // Only delivered records count: two cards to controller 5 and none to the silent
        // controller 9.
        QVERIFY2(status.contains("Card Number : 2"), qPrintable(status));
        // Two records and the delete-all that was not answered.
        QVERIFY2(status.contains("ID=9: 3"), qPrintable(status));
        QCOMPARE(m_player->opened.first(), QString("Start.wav"));
        QCOMPARE(m_player->opened.last(), QString("Error.wav"));
        QVERIFY(!m_player->opened.contains("Ok.wav"));
        // Both controllers were cleared, and the answering one got its cards after it.
        QCOMPARE(QString::fromStdString(m_rig.cardCommands(5).front()), QString("005HD"));
        QCOMPARE(m_rig.sim->cardCount(5), 2);
        // The start navigator is left on the last controller visited.
        QCOMPARE(m_form->ui->edControllerID->text(), QString("9"));
    }

    void anUnansweredDeleteAllEndsWithTheErrorSound() {
        QVERIFY(CardToolsRig::addCard(1, "AA", 1, 1));
        // Only the delete-all command goes unanswered. Controller 9 still answers the card record,
        // unlike in the test above where it is silent throughout.
        m_rig.sim->setFaultFor(9, "HD", ControllerSim::Fault::Silent);
        openForm();
        m_form->ui->edForm->setText("1");
        m_form->ui->edTo->setText("1");
        m_form->ui->navControllerEndLast->click();
        m_form->ui->chkAll->setChecked(true);
        m_player->opened.clear();
        m_form->ui->btnStart->click();
        QVERIFY(!m_form->jobRunning());
        const QString status = m_form->ui->lblProcess->text();
        // One card to each of two controllers makes 2, and the delete-all is the single failure
        // counted for ID 9.
        QVERIFY2(status.contains("Card Number : 2"), qPrintable(status));
        QVERIFY2(status.contains("ID=9: 1"), qPrintable(status));
        QVERIFY2(status.contains("Delete All Card not confirmed by controller ID=9"), qPrintable(status));
        QCOMPARE(m_player->opened.last(), QString("Error.wav"));
        QVERIFY(!m_player->opened.contains("Ok.wav"));
        // An unanswered delete-all does not stop the transfer to that controller: the card still
        // arrives.
        QCOMPARE(m_rig.sim->cardCount(9), 1);
    }

    void anEmptyCardRangeIsRefusedBeforeAnythingIsSent() {
        // A card exists, but at 50, outside the range 1 to 20. The refusal is therefore about the
        // range and not about an empty database.
        QVERIFY(CardToolsRig::addCard(50, "AA", 1, 1));
        openForm();
        m_form->ui->edForm->setText("1");
        m_form->ui->edTo->setText("20");
        m_form->ui->chkAll->setChecked(true);
        // Has to exist before the click, because the message box holds up click() until it is
        // accepted.
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->ui->btnStart->click();
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().contains("No card lies in the card range"));
        // Not even a delete-all went out, so a refused job leaves the controller's cards as they
        // were.
        QVERIFY(m_rig.cardCommands(5).empty());
        QCOMPARE(m_player->opened.last(), QString("Error.wav"));
    }

    void cardFileJobsReportInTheStatusLine() {
        QVERIFY(CardToolsRig::addCard(3, "AA", 1, 1));
        openForm();
        const QString file = m_rig.fx.dir->filePath("cards.txt");
        m_form->ui->edFile->setText(file);
        m_form->ui->btnExport->click();
        QCOMPARE(m_form->ui->lblProcess->text(), QString("Card Number : 1"));
        QCOMPARE(m_player->opened.last(), QString("Ok.wav"));
        QFile f(file);
        // Appending keeps the exported record, so the import meets one good entry and one
        // malformed one.
        QVERIFY(f.open(QIODevice::Append));
        f.write("000004=x,bad,1,AA,S,H\r\n");
        f.close();
        // The status stays on one line: the controls below it keep their place.
        m_form->ui->btnImport->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Taken after the first import and compared again after the refusal, so a status that grew
        // in between would show as a moved bar or a resized form.
        const QPoint barAt = m_form->ui->pbProcess->mapTo(m_form.get(), QPoint(0, 0));
        const QSize formSize = m_form->size();
        QCOMPARE(m_form->ui->lblProcess->toolTip(), m_form->ui->lblProcess->text());
        // The line is read whole on the form, not only in its tooltip.
        QVERIFY2(fitsTheStatusLine(m_form->ui->lblProcess->text()), qPrintable(m_form->ui->lblProcess->text()));
        QVERIFY2(m_form->ui->lblProcess->text().contains("1 malformed entries skipped"),
                 qPrintable(m_form->ui->lblProcess->text()));
        // One malformed entry is enough for the error sound, even though the import ran to its
        // end.
        QCOMPARE(m_player->opened.last(), QString("Error.wav"));
        // A refusal with its detail (here the missing file) is one line too.
        m_form->ui->edFile->setText(m_rig.fx.dir->filePath("no/such/folder/cards.txt"));
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->ui->btnImport->click();
        QCOMPARE(driver.seen.size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(!m_form->ui->lblProcess->text().contains(u'\n'));
        // The line break of the refusal survives only in the tooltip; the label gets the same
        // message on one line.
        QVERIFY2(m_form->ui->lblProcess->toolTip().contains(u'\n'), qPrintable(m_form->ui->lblProcess->toolTip()));
        QCOMPARE(m_form->ui->pbProcess->mapTo(m_form.get(), QPoint(0, 0)), barAt);
        QCOMPARE(m_form->size(), formSize);
    }

    // Every text the jobs put in the status line, at the form's size, with the widest numbers the
    // program puts in them: whole on the form, wrapped within the line's height.
    void statusTextsFitTheForm() {
        openForm();
        const auto msg = [](const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); };
        const QString count = msg("CardNumber") + QStringLiteral(" : 2000");
        const QStringList texts = {
            msg("CardProcess"),
            QStringLiteral("ID=999  ") + msg("CardProcess"),
            QStringLiteral("ID=999  ") + msg("DeleteAllCardProcess"),
            count + QStringLiteral("    ") + msg("DeleteAllNotConfirmed").arg(999),
            count + QStringLiteral("    ") + msg("CommError") + QStringLiteral(" : 1 (999)"),
            count + QStringLiteral("    ") + msg("ControllerGivenUp").arg(999),
            count + QStringLiteral("    ") + msg("CardNotSendable").arg(2000),
            count + QStringLiteral("    ") + msg("CardFileSkipped").arg(2000),
            count + QStringLiteral("    ") + msg("DatabaseReadError"),
        };
        for (const QString& text : texts) {
            // A leftover %1 would mean a message whose number was never filled in, and its width
            // would not be the real one.
            QVERIFY(!text.contains(QStringLiteral("%1")));
            QVERIFY2(fitsTheStatusLine(text), qPrintable(text));
        }
        // These messages are measured alone, without the card count in front.
        for (const char* key : {"CardFileEncoding", "CardFileFormat", "CardFileOpenError", "CardFileProtected",
                                "CardFileTooLarge", "CardFileWriteError", "CardRangeEmpty", "NoEnabledController"})
            QVERIFY2(fitsTheStatusLine(msg(key)), key);
    }

    void readCardWithNewRowsDisabledSendsTheCardsAtOnce() {
        m_rig.fx.writeIni("CardGroupDisable=1\n");
        m_rig.sim->setCard(5, 2,
                           "00000000AB"
                           "1"
                           "0042"
                           "1");
        openForm();
        m_form->ui->edForm->setText("1");
        m_form->ui->edTo->setText("2");
        m_form->ui->btnRead->click();
        // Two reads, then the download of the card found with its new (disabled) access row.
        const std::vector<std::string> sent = m_rig.cardCommands(5);
        QCOMPARE(sent.size(), size_t(3));
        // The command is 005, HA, card number 0002, then the stored fields 00000000AB, 1 and 0042.
        // The last digit was 1 in the controller and is sent back as 0, which is the disabling.
        QCOMPARE(QString::fromStdString(sent[2]), QString("005HA000200000000AB100420"));
        QCOMPARE(CardToolsRig::groupRows(2), QString("5:0:1"));
        // Two numbers were read but only number 2 held a card, so the count is 1.
        QVERIFY(m_form->ui->lblProcess->text().startsWith("Card Number : 1"));
    }

    void closesOnlyThroughClose() {
        openForm();
        // A plain close request, as from the window frame, is refused and the form stays visible.
        m_form->close();
        QVERIFY(m_form->isVisible());
        m_form->ui->btnClose->click();
        QVERIFY(!m_form->isVisible());
    }
};

// Creates a QApplication, which the widgets under test need.
QTEST_MAIN(TestCardProcessForm)
#include "tst_cardprocessform.moc"
