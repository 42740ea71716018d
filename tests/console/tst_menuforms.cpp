#include "ui_Main.h" // first: its setupUi parameter would shadow the global form pointer

#include "FakeEngine.h"
#include "support/ConsoleStart.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"
#include "support/RecordingPlayer.h"

#include "comm/EngineLink.h"
#include "common/DatabaseLink.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/Main.h"
#include "console/MenuForms.h"
#include "console/StatusNotices.h"
#include "controllers/ControllerParameter.h"
#include "controllers/ControllerProcess.h"
#include "controllers/GlobalParameter.h"
#include "controllers/Holiday.h"
#include "controllers/TimeZoneGroup.h"
#include "holders/CardHolder.h"
#include "holders/CardProcess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The headless platform's remarks on what it cannot do with a window say nothing about the program.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith(QLatin1String("This plugin does not support")))
        g_warnings << text;
    if (g_previous)
        g_previous(type, context, text);
}

// Every action of the menu bar, submenus included, in menu order.
QList<QAction*> menuActions(QMenuBar* bar) {
    QList<QAction*> out;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->menu())
                walk(a->menu()->actions());
            else if (!a->isSeparator())
                out << a;
        }
    };
    walk(bar->actions());
    return out;
}

// Texts of a shown form that do not fit their widget at its font (after translation): labels,
// check and radio boxes, group box titles and push buttons, each on its one line.
QStringList clippedTexts(QWidget* form) {
    QStringList out;
    const auto note = [&](QWidget* w, const QString& text) {
        out << form->objectName() + u'.' + w->objectName() + QStringLiteral(" \"") + text + u'"';
    };
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || w->width() <= 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text) || !label->pixmap().isNull())
                continue;
            const QFontMetrics fm(label->font());
            const int need = fm.horizontalAdvance(QString(text).remove(u'&')) + 2 * label->margin() +
                             2 * label->frameWidth() + label->indent() * (label->indent() > 0);
            if (need > label->width() || fm.height() > label->height())
                note(label, text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty() || !qobject_cast<QWidget*>(button->parent()))
                continue;
            if (qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button) ||
                qobject_cast<QRadioButton*>(button)) {
                const QFontMetrics fm(button->font());
                const int textWidth = fm.horizontalAdvance(QString(button->text()).remove(u'&'));
                // The box or indicator and its spacing come before the text of a check or radio box.
                const int chrome = qobject_cast<QPushButton*>(button) ? 6 : button->sizeHint().width() - textWidth;
                if (textWidth + chrome > button->width())
                    note(button, button->text());
            }
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            const QFontMetrics fm(box->font());
            if (!box->title().isEmpty() && fm.horizontalAdvance(QString(box->title()).remove(u'&')) + 16 > box->width())
                note(box, box->title());
        }
    }
    return out;
}

// The same on every page of the form's tab widgets, each page shown in turn.
QStringList clippedTextsOnEveryPage(QWidget* form) {
    QStringList out = clippedTexts(form);
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(form))
            continue;
        const int kept = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == kept || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentIndex(i);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (const QString& t : clippedTexts(form))
                if (!out.contains(t))
                    out << t;
        }
        tabs->setCurrentIndex(kept);
    }
    return out;
}

// The engine a form that talks to controllers was handed; false for any other window.
template <typename Form> bool engineOfForm(QWidget* w, EngineLink** engine) {
    if (auto* f = qobject_cast<Form*>(w)) {
        *engine = f->engine();
        return true;
    }
    return false;
}
bool engineOf(QWidget* w, EngineLink** engine) {
    return engineOfForm<TfrmCardHolder>(w, engine) || engineOfForm<TfrmCardProcess>(w, engine) ||
           engineOfForm<TfrmGlobalParameter>(w, engine) || engineOfForm<TfrmHoliday>(w, engine) ||
           engineOfForm<TfrmControllerParameter>(w, engine) || engineOfForm<TfrmTimeZoneGroup>(w, engine) ||
           engineOfForm<TfrmControllerProcess>(w, engine);
}

// Delivers what opening or closing a form has posted (shows, layouts, queued notifications,
// deferred deletes), so that whatever it does or says afterwards is seen in its own turn.
void deliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Every form the main window's menu opens, opened by the supervisor on a small site and closed
// again: none may crash, leave a window behind or make Qt or the database complain.
class TestMenuForms : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    QPointer<TfrmORVALE> m_form;
    QPointer<FakeEngine> m_engine; // the engine start-up created

private slots:
    void everyEntryOpensAndClosesCleanly_data() {
        AddDriverRows();
    }
    void everyEntryOpensAndClosesCleanly() {
        QFETCH(bool, mysql);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("no MariaDB server for this run");
        startConsole(mysql, 3);
        if (QTest::currentTestFailed())
            return;

        QStringList entries;
        for (QAction* a : menuActions(m_form->menuBar()))
            if (HasMenuForm(a->objectName()))
                entries << a->objectName();
        if (HasMenuForm(QStringLiteral("btnController")))
            entries << QStringLiteral("btnController");
        QVERIFY(entries.size() > 20);

        QStringList faults;
        for (const QString& clipped : clippedTexts(m_form))
            faults << QStringLiteral("cut: ") + clipped;
        g_previous = qInstallMessageHandler(collectWarnings);
        for (const QString& entry : std::as_const(entries)) {
            g_warnings.clear();
            QStringList shown;
            {
                // Whatever the form asks is answered No/Cancel; the form itself is closed.
                ModalDriver driver([&shown, &faults](QWidget* w) {
                    shown << ModalDriver::nameOf(w);
                    if (!qobject_cast<QMessageBox*>(w))
                        for (const QString& clipped : clippedTextsOnEveryPage(w))
                            faults << QStringLiteral("cut: ") + clipped;
                    if (auto* box = qobject_cast<QMessageBox*>(w))
                        box->reject();
                    else if (auto* d = qobject_cast<QDialog*>(w)) {
                        d->reject();
                        // Some forms end only through their own Close button.
                        if (d->isVisible())
                            if (auto* close = d->findChild<QAbstractButton*>(QStringLiteral("btnClose")))
                                close->click();
                    } else
                        w->close();
                });
                QVERIFY2(OpenMenuForm(entry), qPrintable(entry));
                // A window the entry opens without waiting (the controller monitor) is closed here.
                deliverPosted();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != m_form && w->isVisible() && w->objectName() != QLatin1String("frmRS485")) {
                        shown << w->objectName();
                        for (const QString& clipped : clippedTexts(w))
                            faults << QStringLiteral("cut: ") + clipped;
                        w->close();
                    }
                deliverPosted();
            }
            if (shown.isEmpty())
                faults << entry + QStringLiteral(" showed nothing");
            if (QApplication::activeModalWidget())
                faults << entry + QStringLiteral(" left a window open");
            if (!g_warnings.isEmpty())
                faults << entry + QStringLiteral(" warned: ") + g_warnings.join(QLatin1String(" | "));
            if (shown.join(u' ').contains(QLatin1String("QMessageBox:")))
                faults << entry + QStringLiteral(" asked or told: ") + shown.join(u' ');
        }
        qInstallMessageHandler(g_previous);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Every form that reads rows when it opens, opened while its rows cannot be read (the
    // connection gone), says so with the database's words and the error sound instead of
    // opening empty.
    void everyFormTellsRowsNotRead_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<QString>("entry");
        // The settings dialogs, the report list, record deletion, the export and the controller
        // monitor read no rows when they open; System Information tells with its own message.
        const char* const entries[] = {
            "mnuSystemUser", "mnuHolder", "mnuDepartment", "HolderData", "mnuCardProcess", "mnuSite",
            "mnuArea", "mnuEmergencyGroup", "mnuAlarmType", "mnuHoliday", "mnuControllerParameter",
            "mnuTimeZoneGroup", "mnuControllerCopy", "mnuControllerProcess", "mnuHolderInOut", "mnuDoorData",
            "mnuAlarmData", "mnuRemoteLog", "mnuUserLog", "mnuCommunicationError", "mnuDoorAccessRep",
            "mnuCardGroupScheduleLogRep", "btnDoor", "btnAlarm"};
        for (const bool mysql : {false, true})
            for (const char* entry : entries)
                QTest::newRow(QStringLiteral("%1/%2").arg(mysql ? "mysql" : "sqlite", entry).toLatin1())
                    << mysql << QString::fromLatin1(entry);
    }
    void everyFormTellsRowsNotRead() {
        QFETCH(bool, mysql);
        QFETCH(QString, entry);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("no MariaDB server for this run");
        startConsole(mysql, 1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(HasMenuForm(entry));
        SystemSound = 1;
        auto* player = new RecordingPlayer(frmSysLib);
        frmSysLib->setPlayer(player);
        // The connection is gone and is not tried again while the form opens.
        frmSysLib->link()->setPauses(60000, 60000, 60000);
        frmSysLib->adoConn.close();

        const QString told = QStringLiteral("QMessageBox:") + GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile);
        QStringList shown;
        bool soundBeforeBox = false;
        {
            ModalDriver driver([&](QWidget* w) {
                shown << ModalDriver::nameOf(w);
                if (shown.last().startsWith(told))
                    soundBeforeBox = soundBeforeBox || player->opened.contains(QStringLiteral("Error.wav"));
                if (auto* d = qobject_cast<QDialog*>(w)) {
                    d->reject();
                    if (d->isVisible())
                        if (auto* close = d->findChild<QAbstractButton*>(QStringLiteral("btnClose")))
                            close->click();
                } else {
                    w->close();
                }
            });
            QVERIFY2(OpenMenuForm(entry), qPrintable(entry));
            // A window the entry opens without waiting (the controller monitor) tells while it is up.
            QTRY_VERIFY2_WITH_TIMEOUT(
                std::any_of(shown.cbegin(), shown.cend(), [&](const QString& s) { return s.startsWith(told); }),
                qPrintable(entry + QStringLiteral(" showed: ") + shown.join(u'|')), 2000);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != m_form && w->isVisible() && w->objectName() != QLatin1String("frmRS485"))
                    w->close();
        }
        const auto box = std::find_if(shown.cbegin(), shown.cend(), [&](const QString& s) { return s.startsWith(told); });
        QVERIFY2(box->size() > told.size() + 1, qPrintable(*box)); // and why
        QVERIFY(soundBeforeBox);
    }

    // The emergency strip at 1024x768 in run mode: the group panel shows "Group" whole, in a
    // font that can still be read, above its two direction panels.
    void emergencyStripCaptionsFit() {
        showConsoleAt1024();
        if (QTest::currentTestFailed())
            return;
        if (const QByteArray dir = qgetenv("ORVALE_GRAB_DIR"); !dir.isEmpty())
            m_form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-1024.png"));

        auto* group = m_form->findChild<QWidget*>(QStringLiteral("pnGroup"));
        QVERIFY(group);
        QLabel* caption = nullptr;
        for (QLabel* l : group->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            caption = l;
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("Group"));
        QVERIFY(caption->isVisibleTo(m_form));
        const QFontMetrics fm(caption->font());
        QVERIFY2(fm.horizontalAdvance(caption->text()) <= caption->width(), qPrintable(QString::number(caption->width())));
        QVERIFY2(fm.height() <= caption->height(), qPrintable(QString::number(caption->height())));
        QVERIFY2(caption->font().pointSizeF() >= 8, qPrintable(QString::number(caption->font().pointSizeF())));
        // Black on red whether or not the operator may use the group buttons.
        for (const bool enabled : {false, true}) {
            group->setEnabled(enabled);
            const QPalette::ColorGroup state = caption->isEnabled() ? QPalette::Active : QPalette::Disabled;
            QCOMPARE(caption->palette().color(state, QPalette::WindowText), QColor(Qt::black));
        }
        // The caption lies above the direction panels, not under them.
        for (const char* name : {"pnOpen", "pnClose"}) {
            auto* panel = group->findChild<QWidget*>(QLatin1String(name));
            QVERIFY(panel);
            QVERIFY(caption->geometry().bottom() < panel->geometry().top());
        }
        QVERIFY(clippedTexts(m_form).isEmpty());
    }

    // The status bar at 1024x768: the label and the operator's name whole, and every text the
    // engine, the events and the console put in the status panel (from the language file) within
    // the panel, on the lines it has, the bar within the window.
    void statusTextsFit() {
        showConsoleAt1024();
        if (QTest::currentTestFailed())
            return;
        QStatusBar* bar = m_form->ui->sbMain;
        const QList<QLabel*> panels = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(panels.size(), 3);
        QVERIFY2(bar->mapTo(m_form, QPoint(bar->width(), 0)).x() <= m_form->width(),
                 qPrintable(QString::number(bar->geometry().right())));
        const auto cut = [bar](QLabel* panel, const QString& text) { return cutInPanel(bar, panel, text); };
        QStringList clipped;
        const auto check = [&](int index, const QString& text) {
            if (index == 2)
                m_form->ShowStatusText(text);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (const QString why = cut(panels[index], text); !why.isEmpty())
                clipped << why;
        };
        // The label and the operator's name as the translation and the login put them.
        CurrentUserName = QStringLiteral("Administrator");
        m_form->ApplyUserRights();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(panels[0]->text(), GetMessageText(QStringLiteral("LoginUser"), CommonLanguageFile));
        QCOMPARE(panels[1]->text(), CurrentUserName);
        check(0, panels[0]->text());
        check(1, panels[1]->text());
        const char* const keys[] = {
            "InOutData",        "CommOpen",          "CommClose",           "CommOk",
            "CommError",        "CommTimeOut",       "CommandNotSent",      "ConnectDatabaseError",
            "DatabaseBusy",     "DatabaseLost",      "DatabaseRestored",    "EmergencyNotReached",
            "DatabaseFull",     "DatabaseReadOnly",  "DatabaseDamaged",     "DatabaseRefused",
            "EndpointUnusable", "EventJournalError", "FormNotAvailable",    "SerialLineHeld",
            "SoundFileError",   "TcpSlotsFull",      "EventJournalRestored"};
        for (const char* key : keys) {
            // The serial line's text names the device, as the engine puts it.
            const QString text =
                GetMessageText(QLatin1String(key), CommonLanguageFile).replace(QLatin1String("%1"), "/dev/ttyUSB0");
            QVERIFY2(!text.isEmpty(), key);
            check(2, text);
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // Notices that carry what a driver or the system said (the server gone, a full database, the
    // event file's reason), one by one and all at once: the panel holds the program's messages
    // whole within its two lines at 1024x768, the driver's words go to its tooltip.
    void noticesWithADriversTextFit() {
        showConsoleAt1024();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_engine);
        QStatusBar* bar = m_form->ui->sbMain;
        QLabel* panel = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(2);
        QVERIFY(panel);
        frmSysLib->link()->setPauses(600000, 600000, 600000); // no retry ends a condition meanwhile
        const QString gone = QStringLiteral("Server has gone away QMYSQL: Unable to execute query");
        const QString full = QStringLiteral("database or disk is full Unable to fetch row");
        const QString eventFile = ProgramFolder + QStringLiteral("ORVALE.events: No space left on device");
        const auto message = [](const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); };
        const auto check = [&](const QString& told, const QString& words) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QString text = m_form->StatusPanelText(2);
            QVERIFY2(text.contains(told), qPrintable(text));
            QVERIFY2(!text.contains(words), qPrintable(text));
            QVERIFY2(m_form->StatusPanelToolTip(2).contains(words), qPrintable(m_form->StatusPanelToolTip(2)));
            const QString why = cutInPanel(bar, panel, text);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        };
        QVERIFY(frmSysLib->link()->noteFailure(QSqlError(QStringLiteral("QMYSQL: Unable to execute query"),
                                                         QStringLiteral("Server has gone away"),
                                                         QSqlError::StatementError, QStringLiteral("2006"))));
        check(message("DatabaseLost"), gone);
        frmSysLib->link()->reset();
        m_form->ClearNotice(QStringLiteral("Database"));
        frmSysLib->link()->noteRefusal(QSqlError(QStringLiteral("Unable to fetch row"),
                                                 QStringLiteral("database or disk is full"), QSqlError::StatementError,
                                                 QStringLiteral("13")));
        check(message("DatabaseFull"), full);
        m_form->ClearNotice(QStringLiteral("Database"));
        emit m_engine->eventFileFailing(true, eventFile);
        check(message("EventJournalError"), eventFile);
        m_form->SetNotice(QStringLiteral("Database"), message("DatabaseFull"), full);
        // Both at once (a full disk): the first stays whole at the top of the panel, the tooltip
        // has both with their words.
        const QString both = m_form->StatusPanelText(2);
        QCOMPARE(both,
                 message("EventJournalError") + QLatin1String(StatusNotices::Separator) + message("DatabaseFull"));
        const QString whyFirst =
            cutInPanel(bar, panel, message("EventJournalError") + QLatin1String(StatusNotices::Separator));
        QVERIFY2(whyFirst.isEmpty(), qPrintable(whyFirst));
        QVERIFY(panel->alignment() & Qt::AlignTop);
        QVERIFY(m_form->StatusPanelToolTip(2).contains(full));
        QVERIFY(m_form->StatusPanelToolTip(2).contains(eventFile));
    }

    // The forms that talk to controllers are handed the console's engine as they open, the very
    // one start-up created (here the stand-in the test injected), and reach the controllers
    // through it; opened while the console has no engine, they are handed none.
    void engineFormsAreHandedTheEngine_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("withEngine");
        for (const char* entry : {"mnuHolder", "mnuCardProcess", "mnuControllerGlobal", "mnuHoliday",
                                  "mnuControllerParameter", "mnuTimeZoneGroup", "mnuControllerProcess"}) {
            QTest::addRow("%s, engine", entry) << QString::fromLatin1(entry) << true;
            QTest::addRow("%s, none", entry) << QString::fromLatin1(entry) << false;
        }
    }
    void engineFormsAreHandedTheEngine() {
        QFETCH(QString, entry);
        QFETCH(bool, withEngine);
        startConsole(false, 1, withEngine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(static_cast<ConsoleEngine*>(m_engine.data()), m_form->engine());
        if (m_engine)
            m_engine->replies << QStringLiteral("005AVV3.2");
        QStringList handed;
        ModalDriver driver([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->reject();
                return;
            }
            EngineLink* engine = nullptr;
            if (engineOf(w, &engine))
                handed << (!engine                                                ? QStringLiteral("none")
                           : engine != static_cast<EngineLink*>(m_engine.data()) ? QStringLiteral("another")
                           : engine->SendCommand(QStringLiteral("005AV"))        ? engine->LastReply()
                                                                                  : QStringLiteral("no reply"));
            if (auto* d = qobject_cast<QDialog*>(w)) {
                d->reject();
                if (d->isVisible())
                    if (auto* close = d->findChild<QAbstractButton*>(QStringLiteral("btnClose")))
                        close->click();
            }
        });
        QVERIFY(OpenMenuForm(entry));
        QCOMPARE(handed, QStringList{withEngine ? QStringLiteral("005AVV3.2") : QStringLiteral("none")});
        if (m_engine)
            QVERIFY(m_engine->calls.contains(QStringLiteral("send 005AV")));
    }

    void cleanup() {
        CloseConsole(m_form);
        m_program.close();
    }
private:
    // Why a text does not fit a status panel (empty when it does): it must stay within the bar,
    // and within the panel's room on the lines the panel has.
    static QString cutInPanel(QStatusBar* bar, QLabel* panel, const QString& text) {
        const QRect room = panel->contentsRect();
        const QFontMetrics fm(panel->font());
        const QRect need = fm.boundingRect(room, int(panel->alignment()) | Qt::TextWordWrap, text);
        const bool fits = panel->geometry().right() < bar->width() && need.width() <= room.width() &&
                          need.height() <= room.height() && (panel->wordWrap() || need.height() <= fm.height());
        return fits ? QString()
                    : u'"' + text +
                          QStringLiteral("\" needs %1x%2 in %3x%4")
                              .arg(need.width())
                              .arg(need.height())
                              .arg(room.width())
                              .arg(room.height());
    }

    // The main window of a fresh database without doors, shown at 1024x768 with its layout done.
    void showConsoleAt1024() {
        startConsole(false, 0);
        if (QTest::currentTestFailed())
            return;
        m_form->showNormal();
        m_form->resize(1024, 768);
        QTRY_COMPARE(m_form->width(), 1024);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // The main window on a fresh database with `doors` enabled controllers, the engine a stand-in,
    // the supervisor logged in.
    void startConsole(bool mysql, int doors, bool withEngine = true) {
        const QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n");
        for (int id = 1; id <= doors; ++id)
            QVERIFY(ProgramFixture::exec(
                QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, "
                               "ControllerEnabled, Activate, ControllerID, ShowLeft, ShowTop, Conmode) "
                               "VALUES (1, ?, ?, 1, 1, ?, 20, 20, 0)"),
                {id, QStringLiteral("Door %1").arg(id), id}));
        m_program.disconnect();
        SetConsoleEngineFactory([this, withEngine](QObject* parent) {
            m_engine = withEngine ? new FakeEngine(parent) : nullptr;
            return m_engine.data();
        });
        m_form = StartConsole();
        frmORVALE = m_form;
        QVERIFY(m_form->StageTwoDone());
        CurrentUserNo = 1;
        m_form->ApplyUserRights();
    }
};

QTEST_MAIN(TestMenuForms)
#include "tst_menuforms.moc"
