/*
 * Runs the console's main window through start-up, operator rights, floor plans and exit, and
 * compares what the window, the global tables and the engine's call list show afterwards. A
 * typical test gets a fresh program folder from init(), fills a database there with seed(), and
 * lets startConsole() install the engine factory, show the window and wait for stage two; that
 * order matters, as the start-up reads the folder, the settings and the rows. Modal windows are
 * answered by a ModalDriver, since nobody is there to press a button. Much of the state is global
 * (frmSysLib, PlanPicture, ControllerTable, CurrentUserNo, DialogResult), so init() and cleanup()
 * reset what a test may leave behind. The process exit is replaced by a recorder, and one test
 * starts this same executable as a child to see a real exit.
 */
#include "ui_LanguageSelect.h"
#include "ui_Main.h" // first: their setupUi parameters would shadow the global form pointers

#include "FakeEngine.h"
#include "comm/Commands.h"
#include "comm/ControllerSim.h"
#include "comm/RS485.h"
#include "support/ConsoleStart.h"
#include "support/ModalDriver.h"
#include "support/ProgramDatabase.h"
#include "support/SimulatedEngine.h"

#include "common/CommunicationParameter.h"
#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/LanguageSelect.h"
#include "common/Schema.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "console/Application.h"
#include "console/ControllerTable.h"
#include "console/MenuForms.h"
#include "console/Main.h"
#include "console/MenuRights.h"
#include "console/PlanObjects.h"
#include "controllers/ControllerMonitor.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Rights = QHash<QString, int>;
using Schema::rightColumns;

namespace {
// Starts at -1, so that an exit with code 0 differs from no exit at all. init() resets both values
// before each test, because recordExit can only reach file-level state.
int g_exitCode = -1;
int g_exitCalls = 0;
// Installed through setProgramExit, so that the end of the console is counted here and the test
// process lives on to check what is left.
void recordExit(int code) {
    g_exitCode = code;
    ++g_exitCalls;
}

// Runs one statement on the program's own connection, so frmSysLib must exist. The values are
// bound by position and must match the question marks in number and order. A failure is logged
// with its SQL text and returned as false; callers wrap the call in QVERIFY to stop there.
bool exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// The bound values follow the column list and not the parameter list: enabled comes before id, and
// the name is bound twice, the second time for the description. A controller named First gets the
// description "Door of First". The site is stored with two trailing blanks, so that the tests can
// see it trimmed.
bool addController(int mapNo, int controllerNo, int id, const QString& name, int enabled, int left = 10,
                   int top = 10) {
    return exec(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                               "Activate, ControllerID, ControllerSERIAL, EmergencyGroupFlag, Site, ShowLeft, ShowTop, "
                               "Description, Conmode) VALUES (?, ?, ?, ?, 1, ?, '02300001', 'XXXXXXXXXX', 'Hall  ', ?, "
                               "?, 'Door of ' || ?, 0)"),
                {mapNo, controllerNo, name, enabled, id, left, top, name});
}

bool addNetController(int controllerNo, int id, int enabled, int port) {
    return exec(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                               "ControllerID, ShowLeft, ShowTop, Conmode, Convalue) VALUES (1, ?, ?, ?, ?, 10, 10, 1, ?)"),
                {controllerNo, QStringLiteral("Net %1").arg(id), enabled, id, QStringLiteral("127.0.0.1:%1").arg(port)});
}

// target is the number of the plan the link leads to, while mapNo is the plan it is drawn on. The
// size is fixed at 80 by 40, which planInBothModes expects of the widget.
bool addLink(int mapNo, int linkNo, const QString& name, int target, int left, int top) {
    return exec(QStringLiteral("INSERT INTO LinkUnit (MapNo, LinkNo, LinkName, LinkMapNo, ShowLeft, ShowTop, ShowWidth, "
                               "ShowHeight, Description) VALUES (?, ?, ?, ?, ?, ?, 80, 40, 'to plan')"),
                {mapNo, linkNo, name, target, left, top});
}

// An operator with every right column at the given value.
bool addOperator(int userNo, int rightValue) {
    // The level row comes first, because the updates below change only a row that exists. The
    // level gets the same number as the user, so one number finds both rows.
    if (!exec(QStringLiteral("INSERT INTO SystemUserLevel (UserLevelNo, UserLevelName) VALUES (?, 'Test')"), {userNo}))
        return false;
    // A column name cannot be a bound value, so it is put into the text, one statement per column.
    // The names come from the schema's own list, which keeps the helper complete when a right is
    // added there.
    for (const QString& column : rightColumns())
        if (!exec(QStringLiteral("UPDATE SystemUserLevel SET %1 = ? WHERE UserLevelNo = ?").arg(column),
                  {rightValue, userNo}))
            return false;
    return exec(QStringLiteral("INSERT INTO SystemUser (UserNo, UserLevelNo, UserId, UserPass, UserName) "
                               "VALUES (?, ?, 'op', 'x', 'Operator Nine')"),
                {userNo, userNo});
}
} // namespace

// The main console end to end, headless: stage two against a stand-in engine, the rights pass,
// the floor plans in both modes and the shut-down.
class TestConsole : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Guarded pointers: both turn null when the object is destroyed. cleanup() can therefore
    // delete the form without asking whether a test has already lost it, and the tests can check
    // that the engine is gone.
    QPointer<TfrmORVALE> m_form;
    QPointer<FakeEngine> m_engine;
    int m_eventsEmitted = 0;

    // The extra lines follow the System keys, so a bare "Language=DEU" still belongs to System,
    // while text that begins with a header in brackets opens a section of its own. The file is
    // rewritten whole, so a second call replaces what init() wrote. A test that needs other
    // settings calls this before the console starts.
    void writeIni(const QByteArray& extra = {}) {
        QFile f(m_dir->filePath(QStringLiteral("ORVALE.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[System]\nSystemSound=0\nfirstflag=0\nAutoDelete=0\n" + extra);
    }

    // Creates the schema in the program folder's database and lets the test add its rows.
    void seed(const std::function<void()>& rows) {
        // A QVERIFY that fails inside rows() only leaves that lambda. The test's failed state is
        // therefore asked for afterwards and handed on as false, so that a half-filled database is
        // not taken for a good one.
        const QString error = SeedProgramDatabase([&rows] {
            rows();
            return !QTest::currentTestFailed();
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Runs both start-up stages; the start-up login is cancelled. *seen: the modal windows shown.
    void startConsole(int eventsAtOpen = 0, QStringList* seen = nullptr) {
        // The factory is called later, during start-up, so it holds eventsAtOpen by value. The
        // count is set before the engine is returned, because OpenComm hands the events over while
        // it runs. cleanup() removes the factory again, as it refers to this object.
        SetConsoleEngineFactory([this, eventsAtOpen](QObject* parent) {
            auto* e = new FakeEngine(parent);
            e->eventsAtOpen = eventsAtOpen;
            m_engine = e;
            return e;
        });
        // Lives only until this function returns. A test that opens a modal window later needs a
        // driver of its own, or the modal loop would wait without end.
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        m_form = new TfrmORVALE;
        frmORVALE = m_form;
        // The spy is attached before show(), so that the signal cannot be missed however early it
        // comes.
        QSignalSpy done(m_form.data(), &TfrmORVALE::stageTwoFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 20000);
        if (seen)
            *seen = driver.seen;
    }

    // A German pair beside the English one: its Common file the English one named "Deutsch", its
    // Main file random bytes, as a broken copy would leave it. The Main file's name.
    QString writeGarbledGerman() {
        // Returns an empty name when the English Common file cannot be opened. The German Common
        // file stays readable, so the language appears in the list under its name and only the
        // Main file fails.
        const QString folder = m_dir->filePath(QStringLiteral("Language/"));
        QFile in(folder + QStringLiteral("CommonENG.TXT"));
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QFile common(folder + QStringLiteral("CommonDEU.TXT"));
        common.open(QIODevice::WriteOnly);
        common.write(in.readAll().replace("Language=English", "Language=Deutsch"));
        QByteArray random(4096, 0);
        // The fixed seed gives the same bytes in every run. 4096 bytes are filled as 1024 words of
        // four bytes.
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        QFile main(folder + QStringLiteral("MainDEU.TXT"));
        main.open(QIODevice::WriteOnly);
        main.write(random);
        // Language files read before may still be cached; without this the new pair could go
        // unnoticed.
        IniFile::clearCache();
        return main.fileName();
    }

    // System > Language Select with the language of that display name chosen and OK pressed; every
    // message box accepted. The modal windows seen.
    QStringList chooseLanguage(const QString& name) {
        // The order of the casts matters: a QMessageBox is a QDialog too, so it has to be
        // recognised before the general branch, which would reject it. A name that is not in the
        // list leaves the selection as it was, and OK is pressed all the same.
        ModalDriver driver([&name](QWidget* w) {
            if (auto* d = qobject_cast<TfrmLanguageSelect*>(w)) {
                const auto found = d->ui->lstLanguage->findItems(name, Qt::MatchExactly);
                if (!found.isEmpty())
                    d->ui->lstLanguage->setCurrentItem(found.first());
                d->ui->btnOk->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->accept();
            } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
                dialog->reject();
            }
        });
        m_form->mnuLanguageSelectClick();
        return driver.seen;
    }

    // The captions in menu bar order, blank ones included. The tests compare two such lists and
    // look for an empty entry, which is how a lost caption shows.
    QStringList menuTitles() const {
        QStringList titles;
        for (const QAction* a : m_form->menuBar()->actions())
            titles << a->text();
        return titles;
    }

    // The message boxes among the windows seen that say the language file cannot be read.
    static QStringList toldUnreadable(const QStringList& seen, const QString& file) {
        // Builds the expected text from the message in the current Common language file, with the
        // native path in place of %1. The driver notes a box as "QMessageBox:" and its text, so a
        // result of size 1 means that the operator was told exactly once.
        const QString text = GetMessageText(QStringLiteral("LanguageFileNotText"), CommonLanguageFile);
        return seen.filter(QStringLiteral("QMessageBox:") +
                           QString(text).replace(QLatin1String("%1"), QDir::toNativeSeparators(file)));
    }

    // The widgets on the plan now shown, or an empty list while there is no plan picture. The list
    // is a copy whose pointers go stale once another plan is loaded, so it is fetched anew after
    // each load.
    QList<QWidget*> units() const { return PlanPicture ? PlanPicture->Units : QList<QWidget*>(); }

private slots:
    // Set once for the whole run; without it the first test that exits the console would end the
    // test program.
    void initTestCase() { TfrmORVALE::setProgramExit(recordExit); }

    void init() {
        // A new folder for each test, so no database, settings or key file is carried over.
        // Replacing the pointer removes the previous folder.
        m_dir = std::make_unique<QTemporaryDir>();
        // The environment variable has to name a program folder that holds the Language files and
        // sample.bmp. They are copied, so that a test may remove or spoil them without harm to the
        // originals.
        const QString program = qEnvironmentVariable("ORVALE_PROGRAM_DIR");
        QDir().mkpath(m_dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(program + QStringLiteral("/Language")).entryList(QDir::Files))
            QFile::copy(program + QStringLiteral("/Language/") + f, m_dir->filePath(QStringLiteral("Language/")) + f);
        QFile::copy(program + QStringLiteral("/sample.bmp"), m_dir->filePath(QStringLiteral("sample.bmp")));
        Paths::setProgramFolderForTests(m_dir->path());
        SecretSeal::setKeyFolderForTests(m_dir->filePath(QStringLiteral("key")));
        // The cache may still hold files read for the test before, so it is emptied before the new
        // settings are written.
        IniFile::clearCache();
        writeIni();
        g_exitCode = -1;
        g_exitCalls = 0;
        // Start as nobody: an operator set by one test would otherwise give rights to the next.
        CurrentUserNo = 0;
        CurrentUserName.clear();
    }

    void cleanup() {
        // The window goes first, since it and its engine use frmSysLib; the other way round they
        // could reach a freed object. Qt Test calls cleanup() after a failed test as well, when
        // any of these may still be null, and deleting null does nothing.
        delete m_form;
        delete frmSysLib;
        frmSysLib = nullptr;
        SetConsoleEngineFactory({});
    }

    // ---- the rights pass as a table ----

    void rightsTable_data() {
        QTest::addColumn<Rights>("rights");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<int>("emergencyMode");
        QTest::addColumn<bool>("emergencyButtons");

        // Right values are bits: 1 lets an entry be opened, 2 lets it be changed, 3 is both. The
        // two tables are built from the rules themselves, so a new rule is covered without a
        // change here.
        QHash<QString, int> full, open;
        for (const MenuRights::Rule& r : MenuRights::Rules()) {
            full.insert(r.column, 3);
            open.insert(r.column, 1);
        }
        // The emergency columns are added by name, because they decide the emergency mode and the
        // emergency buttons.
        for (const char* c : {"EmergencyOpen", "EmergencyClose", "AlarmStop"}) {
            full.insert(QLatin1String(c), 3);
            open.insert(QLatin1String(c), 1);
        }
        QStringList every;
        for (const MenuRights::Rule& r : MenuRights::Rules())
            every << r.controls;
        // The entries that need bit 2. Whatever is not listed here is expected to open with the
        // value 1, so a new rule that asks for the change bit has to be added.
        const QStringList changeOnly = {QStringLiteral("mnuDesignMode"), QStringLiteral("btnAdd"),
                                        QStringLiteral("btnDel"),        QStringLiteral("btnEditSave"),
                                        QStringLiteral("btnMap"),        QStringLiteral("mnuReportDesign")};
        QStringList openOnly = every;
        for (const QString& c : changeOnly)
            openOnly.removeAll(c);

        // An emergency mode of -1 means that neither open nor close may be used.
        QTest::newRow("no operator") << QHash<QString, int>{} << QStringList{} << every << -1 << false;
        QTest::newRow("full rights") << full << every << QStringList{} << 1 << true;
        QTest::newRow("open only") << open << openOnly << changeOnly << 1 << true;
        QTest::newRow("design may open, not change")
            << QHash<QString, int>{{QStringLiteral("DesignMode"), 1}} << QStringList{}
            << QStringList{QStringLiteral("mnuDesignMode"), QStringLiteral("btnMap")} << -1 << false;
        QTest::newRow("design may change")
            << QHash<QString, int>{{QStringLiteral("DesignMode"), 3}}
            << QStringList{QStringLiteral("mnuDesignMode"), QStringLiteral("btnAdd")} << QStringList{} << -1 << false;
        // The two bits of this one right lead to different entries: 1 opens the user log and
        // leaves the report design closed, 2 does the reverse.
        QTest::newRow("user log 1") << QHash<QString, int>{{QStringLiteral("UserLog"), 1}}
                                    << QStringList{QStringLiteral("mnuUserLog")}
                                    << QStringList{QStringLiteral("mnuReportDesign")} << -1 << false;
        QTest::newRow("user log 2") << QHash<QString, int>{{QStringLiteral("UserLog"), 2}}
                                    << QStringList{QStringLiteral("mnuReportDesign")}
                                    << QStringList{QStringLiteral("mnuUserLog")} << -1 << false;
        // Mode 0 is close only. By the comparisons in rightsTable() the close panel is then
        // enabled and lowered, and the open panel is neither.
        QTest::newRow("emergency close only")
            << QHash<QString, int>{{QStringLiteral("EmergencyClose"), 1}} << QStringList{} << QStringList{} << 0 << true;
    }
    void rightsTable() {
        QFETCH(Rights, rights);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(int, emergencyMode);
        QFETCH(bool, emergencyButtons);
        // The rules ask for rights through a lookup, so no window or database is needed. A column
        // missing from the table reads as 0, which is no right.
        const MenuRights::Outcome out = MenuRights::Evaluate([&](const QString& c) { return rights.value(c); });
        for (const QString& c : enabled)
            QVERIFY2(out.enabled.value(c), qPrintable(c));
        // value() alone would also give false for an entry the pass never looked at, so the entry
        // must be present as well.
        for (const QString& c : disabled)
            QVERIFY2(out.enabled.contains(c) && !out.enabled.value(c), qPrintable(c));
        QCOMPARE(out.emergencyMode, emergencyMode);
        QCOMPARE(out.emergencyButtons, emergencyButtons);
        // The panels follow from the mode. Mode 1 enables both and lowers open, mode 0 enables and
        // lowers close only, and -1 does nothing for either.
        QCOMPARE(out.pnOpenEnabled, emergencyMode == 1);
        QCOMPARE(out.pnCloseEnabled, emergencyMode >= 0);
        QCOMPARE(out.openLowered, emergencyMode == 1);
        QCOMPARE(out.closeLowered, emergencyMode == 0);
    }

    // The pass on the window itself, from the database rows of an operator.
    void rightsOnWindow_data() {
        QTest::addColumn<int>("userNo");
        QTest::addColumn<int>("value");
        QTest::newRow("no operator") << 0 << 0;
        QTest::newRow("open only") << 9 << 1;
        QTest::newRow("full rights") << 9 << 3;
    }
    void rightsOnWindow() {
        QFETCH(int, userNo);
        QFETCH(int, value);
        // The operator starts without rights and gets them only after the start-up, so
        // ApplyUserRights has to read the rows as they are at the time of the call.
        seed([] { QVERIFY(addOperator(9, 0)); });
        startConsole();
        if (userNo) {
            // The join puts " = ?, " between the names, and the last name gets its mark from the
            // text that follows. Columns A and B give "A = ?, B = ? WHERE ...". The value is
            // repeated once per column, so marks and values agree in number.
            QVERIFY(exec(QStringLiteral("UPDATE SystemUserLevel SET ") + rightColumns().join(QStringLiteral(" = ?, ")) +
                             QStringLiteral(" = ? WHERE UserLevelNo = 9"),
                         QVariantList(rightColumns().size(), value)));
            CurrentUserNo = userNo;
            CurrentUserName = QStringLiteral("Operator Nine");
        }
        m_form->ApplyUserRights();
        Ui::TfrmORVALE* ui = m_form->ui;
        QCOMPARE(m_form->StatusPanelText(1), CurrentUserName);
        QCOMPARE(ui->mnuHolder->isEnabled(), value >= 1);
        QCOMPARE(ui->mnuSystemUser->isEnabled(), value >= 1);
        // Asked relative to the panel, because pnControl as a whole stays disabled until the first
        // clock tick. isEnabled() would give false here whatever the rights say.
        QCOMPARE(ui->btnOpen->isEnabledTo(ui->pnControl), value >= 1);
        QCOMPARE(ui->btnEm7->isEnabledTo(ui->pnControl), value >= 1);
        QCOMPARE(ui->btnLocalCtrl->isEnabledTo(ui->pnControl), value >= 1);
        QCOMPARE(ui->mnuUserLog->isEnabled(), value >= 1);
        // the bit-2 entries
        QCOMPARE(ui->mnuDesignMode->isEnabled(), value == 3);
        QCOMPARE(ui->btnAdd->isEnabled(), value == 3);
        QCOMPARE(ui->mnuReportDesign->isEnabled(), value == 3);
        // what no right governs, and the way out
        for (QAction* a : {ui->mnuLogin, ui->mnuLogout, ui->mnuAbout, ui->mnuSystemInformation, ui->mnuDoorAccessRep,
                           ui->mnuExit})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // The console is in run mode already, so the entry that leads back to it is hidden; it
        // appears with design mode.
        QVERIFY(!ui->mnuRunMode->isVisible());
        // Holds in all three rows, also without an operator, although Evaluate gives -1 when no
        // right is set.
        QCOMPARE(m_form->emergencyMode(), 1);
    }

    // ---- stage two ----

    void stageTwoRegistersEnabledControllersInIdOrder() {
        // The rows go in out of id order, with one disabled controller and one id beyond the
        // range, so that sorting and filtering both show in the results. Trailing blanks in the
        // first name must be gone in the table.
        seed([] {
            QVERIFY(addController(1, 1, 5, QStringLiteral("East   "), 1));
            QVERIFY(addController(1, 2, 2, QStringLiteral("West"), 1));
            QVERIFY(addController(1, 3, 1, QStringLiteral("Store"), 0));
            QVERIFY(addController(2, 1, 1200, QString(), 1)); // odd row: ID out of range, no name
        });
        startConsole(2); // two events are handed over while OpenComm runs
        QVERIFY(m_engine);
        // Id 1 is disabled and 1200 is out of range, so only 2 and 5 are added, in ascending
        // order. The list is cleared before the first add and the engine opened after the last.
        QCOMPARE(m_engine->calls, (QStringList{QStringLiteral("clear"), QStringLiteral("add 2"),
                                               QStringLiteral("add 5"), QStringLiteral("open")}));
        QCOMPARE(ControllerCount, 4);
        QList<int> ids, polled;
        for (int i = 0; i < ControllerCount; ++i) {
            ids << ControllerTable[size_t(i)].ControllerID;
            polled << ControllerTable[size_t(i)].Polled;
        }
        // The table keeps all four controllers, polled or not, sorted by id. Index 2 is therefore
        // id 5, the one named East.
        QCOMPARE(ids, (QList<int>{1, 2, 5, 1200}));
        QCOMPARE(polled, (QList<int>{0, 1, 1, 0}));
        QCOMPARE(ControllerTable[2].ControllerName, QStringLiteral("East"));
        QCOMPARE(ControllerTable[2].Site, QStringLiteral("Hall"));
        QCOMPARE(m_form->ui->cmbDoor->count(), 4);
        QCOMPARE(m_form->ui->cmbDoor->currentText(), QStringLiteral("Store"));
        QCOMPARE(int(RunMode), 1);
        QVERIFY(m_form->ConsoleReady());
        QCOMPARE(m_form->EventsProcessed(), 2); // held until the console was up, then taken
        QCOMPARE(m_form->EventsWaiting(), 0);
        QCOMPARE(m_form->ui->cmbFloorPlan->count(), 1);
        QVERIFY(m_form->ui->cmbFloorPlan->itemText(0).startsWith(QStringLiteral("(1):")));
        QCOMPARE(m_form->windowTitle(), SystemTitle.trimmed());
        QCOMPARE(m_form->StatusPanelText(0), QStringLiteral("Login User:"));
        // The fourth controller lies on plan 2, so three units are drawn on the first plan.
        QCOMPARE(units().size(), 3);
        QVERIFY(PlanPicture->PictureShown()); // sample.bmp of the first plan
    }

    void eventsWaitForTheConsole() {
        seed([] { QVERIFY(addController(1, 1, 3, QStringLiteral("A"), 1)); });
        // Stays at -1 if planLoaded never comes, so the later check for 0 also proves that the
        // signal was sent.
        int processedAtPlan = -1;
        SetConsoleEngineFactory([this](QObject* parent) {
            auto* e = new FakeEngine(parent);
            e->eventsAtOpen = 1;
            m_engine = e;
            return e;
        });
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        m_form = new TfrmORVALE;
        // This connection has to be made between the construction and show(), which is why the
        // start-up is written out here and startConsole() is not used.
        connect(m_form.data(), &TfrmORVALE::planLoaded, this, [&] { processedAtPlan = m_form->EventsProcessed(); });
        QSignalSpy done(m_form.data(), &TfrmORVALE::stageTwoFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 20000);
        // The event came with OpenComm and is still uncounted when the plan is loaded; it is taken
        // by the time stage two has finished.
        QCOMPARE(processedAtPlan, 0);
        QCOMPARE(m_form->EventsProcessed(), 1);
    }

    void missingPictureAndTranslation() {
        QFile::remove(m_dir->filePath(QStringLiteral("sample.bmp")));
        seed([] { QVERIFY(addController(1, 1, 3, QStringLiteral("A"), 1)); });
        startConsole();
        // Without the file there is no picture, yet the controller is still placed and visible, so
        // the plan can be worked with.
        QVERIFY(!PlanPicture->PictureShown());
        QCOMPARE(units().size(), 1);
        QVERIFY(units()[0]->isVisible());
        Ui::TfrmORVALE* ui = m_form->ui;
        // captions from the Main language file; the report entry without a Tag keeps its own
        QCOMPARE(ui->mnuHolder->text(), QStringLiteral("&Holder Data..."));
        QCOMPARE(ui->mnuDatabaseController->title(), QStringLiteral("&Controller"));
        QCOMPARE(ui->mnuDoorAccessRep->text(), QString::fromUtf8("門區通行權限報表"));
        QCOMPARE(ui->btnAlwaysOpen->toolTip(), QStringLiteral("Hold the door open"));
        // The titles of these grids are ordinary cells in row 0, so data begins at row 1. dgView
        // has a real header and is asked through it.
        QCOMPARE(ui->grdUnit->item(0, 0)->text(), QStringLiteral("Unit"));
        QCOMPARE(ui->grdUnit->item(0, 3)->text(), QStringLiteral("Y"));
        QCOMPARE(ui->gid_View1->item(0, 5)->text(), QStringLiteral("Status"));
        QCOMPARE(ui->gid_View2->item(0, 3)->text(), QStringLiteral("Invalid_card_No"));
        QCOMPARE(ui->dgView->horizontalHeaderItem(2)->text(), QStringLiteral("Door"));
        QCOMPARE(ControllerText, QStringLiteral("Controller"));
        QCOMPARE(m_form->saveCaption(), QStringLiteral("&Save"));
    }

    // A plan asked for while another loads is shown after that load, never inside it.
    void loadRequestedDuringALoad() {
        seed([] {
            QVERIFY(exec(QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES "
                                        "(2, 'Two', '', '')")));
            for (int i = 1; i <= 5; ++i)
                QVERIFY(addController(1, i, i, QStringLiteral("C%1").arg(i), 0));
            QVERIFY(addController(2, 1, 9, QStringLiteral("Other"), 0));
        });
        startConsole();
        QList<int> loaded;
        connect(m_form.data(), &TfrmORVALE::planLoaded, this, [&](int no) { loaded << no; });
        // The timer fires as soon as events are handled, which happens inside the load started on
        // the next line. The second call thus arrives in the middle of the first.
        QTimer::singleShot(0, m_form.data(), [this] { m_form->LoadFloorPlan(2); });
        m_form->LoadFloorPlan(1);
        // Checked without waiting: by the time LoadFloorPlan(1) returns, plan 2 has been loaded as
        // well. The order 1, 2 shows that the first load was completed before the other began.
        QCOMPARE(loaded, (QList<int>{1, 2}));
        QCOMPARE(PlanPicture->MapNo, 2);
        QCOMPARE(units().size(), 1);
    }

    // Stage two and the exit against the real engine and the controller simulator over TCP.
    void stageTwoPollsThroughTheEngine() {
        // The simulator also offers controller 1, which is disabled in the database. That it gets
        // no poll is then the console's decision and not a missing partner.
        ControllerSim sim;
        const int p1 = sim.addTcpController(1);
        const int p2 = sim.addTcpController(2);
        const int p5 = sim.addTcpController(5);
        seed([&] {
            QVERIFY(addNetController(1, 5, 1, p5));
            QVERIFY(addNetController(2, 2, 1, p2));
            QVERIFY(addNetController(3, 1, 0, p1));
        });
        const QString folder = m_dir->path();
        // Has to come before the start, as stage two creates the engine.
        UseRealEngineOnLoopback(folder);
        m_form = StartConsole();
        QVERIFY(m_form->StageTwoDone());
        QVERIFY(frmRS485);
        // The database rows list 5 before 2; the poll list is in id order.
        QCOMPARE(frmRS485->Engine->pollList(), (QStringList{QStringLiteral("2"), QStringLiteral("5")}));
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls(2) >= 3 && sim.polls(5) >= 3, 10000);
        // polled in turn, in ControllerID order
        const auto first2 = sim.received(2), first5 = sim.received(5);
        // A command begins with the controller id in three digits, so id 2 is asked with 002IE.
        QCOMPARE(QString::fromStdString(first2.front()), QStringLiteral("002IE"));
        QCOMPARE(QString::fromStdString(first5.front()), QStringLiteral("005IE"));
        QCOMPARE(sim.polls(1), 0);

        const int before = m_form->EventsProcessed();
        QTRY_VERIFY_WITH_TIMEOUT(m_form->EventsProcessed() > before, 5000); // hand-overs reach the console

        // The monitor of the status panel fills the engine window's own grid as its own: the
        // polled controllers in poll order under the titles.
        m_form->ui->btnController->click();
        QVERIFY(frmControllerMonitor);
        QTableWidget* own = frmRS485->OwnStatusGrid();
        // One row of titles and one for each of the two polled controllers.
        QCOMPARE(own->rowCount(), 3);
        QCOMPARE(own->item(0, 3)->text(), QStringLiteral("Status"));
        QCOMPARE(own->item(1, 0)->text(), QStringLiteral("2"));
        QCOMPARE(own->item(1, 1)->text(), QStringLiteral("Net 2"));
        QCOMPARE(own->item(2, 0)->text(), QStringLiteral("5"));
        frmControllerMonitor->close();
        QTRY_VERIFY(!frmControllerMonitor);
        QCOMPARE(own->item(2, 1)->text(), QStringLiteral("Net 5"));

        // A query through the console's engine (what the downloads' read-back uses) is queued for
        // the worker and answered later, not sent at once on this thread with polling held.
        bool called = false, answered = false;
        // The answer arrives through the callback, which writes to locals of this test, so the
        // test waits for it below. That called is still false right after the call shows that the
        // query was queued and not carried out on the spot.
        QVERIFY(m_form->engine()->QueueQuery(Cmd::queryTimerWindow(2), [&](bool ok, const QString&) {
            called = true;
            answered = ok;
        }));
        QVERIFY(!called);
        QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        QVERIFY(answered);
        const auto got = sim.received(2);
        QVERIFY(std::find(got.begin(), got.end(), Cmd::queryTimerWindow(2).toStdString()) != got.end());

        m_form->mnuExitClick();
        QTRY_COMPARE_WITH_TIMEOUT(g_exitCalls, 1, 15000);
        QCOMPARE(g_exitCode, 0);
        QVERIFY(!frmRS485);
        QVERIFY(!frmSysLib->adoConn.isOpen());
        // The counts are taken after the exit and compared again once both connections are down. A
        // worker still running would have raised them in between.
        const int polls2 = sim.polls(2), polls5 = sim.polls(5);
        // The connections are closed, and the simulator has read all that came on them before.
        QTRY_VERIFY(!sim.connected(2) && !sim.connected(5));
        QCOMPARE(sim.polls(2), polls2); // the worker has ended
        QCOMPARE(sim.polls(5), polls5);
        QCOMPARE(sim.polls(1), 0);
    }

    // The first clock tick enables the door panel and, with AdjustHour, sets every controller's
    // clock (the command twice).
    void clockFirstTick_data() {
        QTest::addColumn<QByteArray>("adjust");
        QTest::addColumn<int>("commands");
        QTest::newRow("adjust") << QByteArray("AdjustHour=1\n") << 2;
        QTest::newRow("no adjust") << QByteArray("AdjustHour=0\n") << 0;
    }
    void clockFirstTick() {
        QFETCH(QByteArray, adjust);
        QFETCH(int, commands);
        // Replaces the settings from init(), and so must come before the console starts.
        writeIni(adjust);
        seed([] {});
        startConsole();
        // Still disabled just after stage two; the first tick of the clock, waited for in the next
        // line, enables it.
        QVERIFY(!m_form->ui->pnControl->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_form->ui->pnControl->isEnabled(), 5000);
        const QStringList queued = m_engine->calls.filter(QStringLiteral("queue 000AA"));
        QCOMPARE(queued.size(), commands);
        // The clock line carries 14 digits, year to second, after the command. "queue 000AA" has
        // 11 characters, so the whole entry has 25.
        if (commands)
            QCOMPARE(queued[0].size(), int(qstrlen("queue 000AA")) + 14);
    }

    // ---- floor plans ----

    void planInBothModes() {
        { // the first plan's picture cannot be read
            // The block closes the file before the console reads it. The file exists but holds no
            // image, which is a different case from the missing file tested above.
            QFile garbage(m_dir->filePath(QStringLiteral("sample.bmp")));
            QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
            garbage.write(QByteArray(600, 'q'));
        }
        // The rows are inserted out of order, and the checks expect controllers by number first,
        // then links by number: First, Second, Third, Back, To two.
        seed([] {
            QVERIFY(exec(QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES "
                                        "(2, 'Second   ', '', '')")));
            QVERIFY(addController(1, 3, 7, QStringLiteral("Third  "), 1, 300, 40));
            QVERIFY(addController(1, 1, 5, QStringLiteral("First"), 1, 100, 40));
            QVERIFY(addController(1, 2, 6, QStringLiteral("Second"), 0, 200, 40));
            QVERIFY(addLink(1, 2, QStringLiteral("To two  "), 2, 400, 300));
            QVERIFY(addLink(1, 1, QStringLiteral("Back"), 1, 500, 300));
            // Parameters for controller First only. They show below whether a mode loads the
            // parameter tables.
            QVERIFY(exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo, MasterCard1, MasterPin1, "
                                        "DI1, KT1, EndMinute4) VALUES (1, 1, '0000000123  ', 7926, 4, 9, 45)")));
            QVERIFY(exec(QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, DoorAccess2, "
                                        "Week2) VALUES (1, 1, 0, '0111110')")));
        });
        startConsole();
        Ui::TfrmORVALE* ui = m_form->ui;
        QVERIFY(!PlanPicture->PictureShown());
        QVERIFY(PlanPicture->isVisible());

        // The same checks serve both modes, as positions, names and order must not depend on the
        // mode. A failed comparison inside leaves only this lambda.
        auto check = [&](bool design) {
            const QList<QWidget*> list = units();
            QCOMPARE(list.size(), 5);
            QStringList names;
            QList<int> indexes;
            for (QWidget* u : list) {
                QVERIFY(u->isVisible());
                if (auto* c = qobject_cast<TControllerUnit*>(u)) {
                    names << c->ControllerName;
                    indexes << c->UnitIndex;
                    QCOMPARE(c->parentWidget(), PlanPicture);
                    QCOMPARE(c->pixmap().toImage(),
                             (design ? ui->imgAddController : ui->imgDoorClose)->pixmap().toImage());
                } else if (auto* l = qobject_cast<LinkUnit*>(u)) {
                    names << l->LinkName;
                    indexes << l->UnitIndex;
                    QCOMPARE(l->designLook(), design);
                    QCOMPARE(l->size(), QSize(80, 40));
                }
            }
            QCOMPARE(names, (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                                         QStringLiteral("Back"), QStringLiteral("To two")}));
            // The numbering runs on from the controllers to the links, so the first link is 4 and
            // not 1.
            QCOMPARE(indexes, (QList<int>{1, 2, 3, 4, 5}));
            QCOMPARE(ControllerUnitCount, 3);
            QCOMPARE(LinkUnitCount, 2);
            auto* first = qobject_cast<TControllerUnit*>(list[0]);
            QCOMPARE(first->pos(), QPoint(100, 40));
            QCOMPARE(first->toolTip(), QStringLiteral("Door of First"));
            // Parameters are loaded only for design mode; in run mode the unit keeps zeros and
            // empty texts. The arrays count from 0 and the columns from 1, so EndMinute4 is found
            // in EndMinuteN[3] and Week2 in Week[1].
            QCOMPARE(first->MasterPin1, design ? 7926 : 0);
            QCOMPARE(first->MasterCard1, design ? QStringLiteral("0000000123") : QString());
            QCOMPARE(first->DI[0], design ? 4 : 0);
            QCOMPARE(first->EndMinuteN[3], design ? 45 : 0);
            QCOMPARE(first->DoorAccess[1], design ? 0 : 0);
            QCOMPARE(first->Week[1], design ? QStringLiteral("0111110") : QString());
        };
        check(false);
        QCOMPARE(ui->grdUnit->rowCount(), 1); // the grid is not filled in run mode

        m_form->mnuDesignModeClick();
        // Design mode stops the communication first: polling is paused, then the engine closed.
        // Only the last two calls are compared, since the start-up left its own before them.
        QCOMPARE(m_engine->calls.mid(m_engine->calls.size() - 2),
                 (QStringList{QStringLiteral("pause"), QStringLiteral("close")}));
        QCOMPARE(int(RunMode), 0);
        QVERIFY(ui->pnDesign->isVisible());
        QVERIFY(!ui->pnControl->isVisible());
        QVERIFY(ui->mnuRunMode->isVisible());
        check(true);
        // The titles and five units make 6 rows, and a unit's row is its UnitIndex. Row 3 is
        // therefore Third and row 5 the last link.
        QCOMPARE(ui->grdUnit->rowCount(), 6);
        QCOMPARE(ui->grdUnit->item(3, 1)->text(), QStringLiteral("Third"));
        QCOMPARE(ui->grdUnit->item(5, 0)->text(), LinkText);
        QCOMPARE(ui->grdUnit->item(1, 2)->text(), QStringLiteral("100"));

        m_form->mnuRunModeClick();
        QCOMPARE(m_engine->calls.last(), QStringLiteral("open"));
        check(false);

        // Scrolling does not move the units on the plan.
        ui->sclBase->setFixedHeight(100);
        // The lowered height makes the plan taller than its view, so the scroll bar has room to
        // reach 50. The unit's position is relative to the picture it sits on, which is what
        // moves.
        ui->sclBase->verticalScrollBar()->setValue(50);
        QCOMPARE(units()[0]->pos(), QPoint(100, 40));

        // A press on a link shows its plan once the press has been handled.
        QPointer<QWidget> link = units()[4];
        // The unit at index 4 is the link to plan 2. Loading that plan deletes the very widget
        // that was clicked, so the load has to wait until its mouse handler has returned; the
        // guarded pointer turns null when it has happened.
        QTest::mouseClick(link, Qt::LeftButton);
        QTRY_COMPARE(PlanPicture->MapNo, 2);
        QVERIFY(!link);
        QCOMPARE(units().size(), 0);
        QCOMPARE(ui->cmbMap->currentIndex(), 1);

        // A plan number without a row hides the picture and leaves no unit.
        m_form->LoadFloorPlan(9);
        // The combo box keeps its two plans: asking for a number that does not exist changes the
        // picture and not the list.
        QVERIFY(!PlanPicture->isVisible());
        QCOMPARE(ui->cmbFloorPlan->count(), 2);
    }

    void noPlanAtAll() {
        // A new database already holds one plan, so its row has to be deleted to get the empty
        // case.
        seed([] { QVERIFY(exec(QStringLiteral("DELETE FROM MapData"))); });
        startConsole();
        QCOMPARE(m_form->ui->cmbFloorPlan->count(), 0);
        QVERIFY(!PlanPicture->isVisible());
        QVERIFY(!m_form->ui->btnMap->isEnabled());
    }

    void resizeScalesTheDesignedLayout() {
        seed([] {});
        startConsole();
        const auto& ref = m_form->referenceGeometry();
        QVERIFY(ref.captured);
        QCOMPARE(m_form->width(), 1024);
        // The layout is scaled by the window's width over 796, written here as a division. A
        // designed column of 89 becomes 89 / (796 / 1024) = 114.49, cut to 114. The sum is kept in
        // float, since the cut to int could differ by one in double.
        const float a = 796.0f / 1024.0f;
        QCOMPARE(m_form->ui->btnAdd->width(), int(float(ref.leftWidth.value(QStringLiteral("btnAdd")).second) / a));
        QCOMPARE(m_form->ui->grdUnit->columnWidth(0), int(89.0f / a));
        // The clock is not scaled in place but kept 154 from the right edge, so x is 870 at width
        // 1024.
        QCOMPARE(m_form->ui->imgLEDClock->x(), 1024 - 154);
        // a second resize works from the same designed values, not from the last result
        m_form->resize(1100, 768);
        QCOMPARE(m_form->ui->btnAdd->width(), int(float(ref.leftWidth.value(QStringLiteral("btnAdd")).second) /
                                                  (796.0f / 1100.0f)));
    }

    void entryWithoutItsFormSaysSo() {
        seed([] {});
        startConsole();
        // Makes sure the text looked for is not in the panel before the entry is used.
        QVERIFY(!m_form->StatusPanelText(2).contains(QLatin1String("not available")));
        // An entry whose part of the program registered no form.
        RegisterMenuForm(QStringLiteral("mnuHoliday"), MenuFormOpener());
        m_form->ui->mnuHoliday->setEnabled(true); // the test runs without a login
        m_form->ui->mnuHoliday->trigger();
        QCOMPARE(m_form->StatusPanelText(2), GetMessageText(QStringLiteral("FormNotAvailable"), CommonLanguageFile));
        // If the language file had no such message, both sides of the comparison above could be
        // empty and still agree.
        QVERIFY(!m_form->StatusPanelText(2).isEmpty());
    }

    void brokenLanguageFileIsToldAsSuch() {
        // The chosen language's Common file has a code-table entry without its number: the
        // operator is told which file and section, not that the database could not be read.
        seed([] {});
        const QString folder = m_dir->filePath(QStringLiteral("Language/"));
        for (const char* kind : {"Common", "Main"}) {
            QFile in(folder + QLatin1String(kind) + QStringLiteral("ENG.TXT"));
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray text = in.readAll();
            // Only the Common file is spoiled, in one entry, and renamed so that it can be chosen
            // as "Broken". The Main file is copied as it is, so the language has both its files
            // and the failure can come only from that entry.
            if (QByteArray(kind) == "Common")
                text.replace("Language=English", "Language=Broken").replace("Type1=0,No Right", "Type1=x,No Right");
            QFile out(folder + QLatin1String(kind) + QStringLiteral("BAD.TXT"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        IniFile::clearCache();
        startConsole();
        CurrentUserNo = 1; // the manager: may change the language
        const QStringList seenWindows = chooseLanguage(QStringLiteral("Broken"));
        // Other modal windows are left out, so the checks look only at what the message boxes told
        // the operator.
        QString told;
        for (const QString& seen : seenWindows)
            if (seen.startsWith(QLatin1String("QMessageBox:")))
                told += seen;
        QVERIFY2(told.contains(QLatin1String("[LevelType]")), qPrintable(told));
        QVERIFY2(!told.contains(GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile)), qPrintable(told));
        QVERIFY(m_form->StatusPanelText(2).contains(QLatin1String("LevelType")));
    }

    // A chosen language whose file cannot be read as text is refused before anything is switched,
    // with the file named: the settings keep the language, the window keeps its captions.
    void unreadableLanguageFileIsRefused() {
        const QString broken = writeGarbledGerman();
        seed([] {});
        startConsole();
        // Taken before the choice, to be compared with the captions after it. The check for an
        // empty title makes sure that the comparison starts from a complete menu.
        const QStringList titles = menuTitles();
        QVERIFY(!titles.isEmpty() && !titles.contains(QString()));
        CurrentUserNo = 1; // the manager: may change the language
        const QStringList seen = chooseLanguage(QStringLiteral("Deutsch"));
        QVERIFY(seen.contains(QStringLiteral("frmLanguageSelect")));
        QCOMPARE(toldUnreadable(seen, broken).size(), 1);
        // The default comes back only while the key is missing, so this proves that no language
        // was written to the settings.
        QCOMPARE(Settings::readText(QStringLiteral("System"), QStringLiteral("Language"), QStringLiteral("<none>"), 49),
                 QStringLiteral("<none>"));
        // Both the file in use and the titles must be the old ones: a switch made halfway would
        // show in one of them.
        QVERIFY(MainLanguageFile.endsWith(QLatin1String("/MainENG.TXT")));
        QCOMPARE(menuTitles(), titles);
    }

    // Settings that name such a language at start-up: the English files serve the run, the
    // operator is told which file, and the menus are there to choose another language.
    void unreadableLanguageFileAtStartUpFallsBackToEnglish() {
        const QString broken = writeGarbledGerman();
        // Settings from init() name no language. This line falls into the System section and has
        // to be in place before the start.
        writeIni("Language=DEU\n");
        seed([] {});
        QStringList seen;
        // The message comes during start-up, so the windows are collected from the driver inside
        // startConsole().
        startConsole(0, &seen);
        QVERIFY(CommonLanguageFile.endsWith(QLatin1String("/CommonENG.TXT")));
        QVERIFY(MainLanguageFile.endsWith(QLatin1String("/MainENG.TXT")));
        QCOMPARE(toldUnreadable(seen, broken).size(), 1);
        const QStringList titles = menuTitles();
        QVERIFY(!titles.isEmpty() && !titles.contains(QString()));
        // The fall-back holds for this run only; the operator's setting is left as it was.
        QCOMPARE(Settings::readText(QStringLiteral("System"), QStringLiteral("Language"), QString(), 49),
                 QStringLiteral("DEU"));
    }

    void droppedDoorCommandIsTold_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("told");
        // The operator is told when a command to a door or the emergency command is lost. Clock
        // and transfer lines are dropped without a word.
        QTest::newRow("door open") << "007JA005" << true;
        QTest::newRow("emergency") << "007JB1" << true;
        QTest::newRow("clock line") << "000AA20260309101500" << false;
        QTest::newRow("transfer line") << "007CD1" << false;
    }
    void droppedDoorCommandIsTold() {
        QFETCH(QString, command);
        QFETCH(bool, told);
        seed([] {});
        startConsole();
        // A known text in the panel, so that the silent cases can be told by its still being
        // there.
        m_form->ShowStatusText(QStringLiteral("before"));
        // The test sends the engine's signal itself, so no command has to be queued and lost
        // first.
        emit m_engine->commandDropped(command);
        QCOMPARE(m_form->StatusPanelText(2).contains(command), told);
        if (told)
            QVERIFY(m_form->StatusPanelText(2).startsWith(GetMessageText(QStringLiteral("CommandNotSent"), CommonLanguageFile)));
        else
            QCOMPARE(m_form->StatusPanelText(2), QStringLiteral("before"));
    }

    void windowKeepsItsSizeInBothModes() {
        seed([] {});
        startConsole();
        QCOMPARE(m_form->size(), QSize(1024, 768));
        m_form->mnuDesignModeClick();
        QVERIFY(m_form->ui->pnDesign->isVisible());
        // Showing and hiding the panels posts layout requests. They have to be handled before the
        // size is compared, or a window that grows a moment later would pass.
        QCoreApplication::processEvents();
        QCOMPARE(m_form->size(), QSize(1024, 768));
        // An equal window size alone would not show a status panel pushed out at the bottom.
        QVERIFY(m_form->ui->pnStatus->geometry().bottom() < m_form->height());
        m_form->mnuRunModeClick();
        QCoreApplication::processEvents();
        QCOMPARE(m_form->size(), QSize(1024, 768));
        QVERIFY(m_form->ui->pnStatus->geometry().bottom() < m_form->height());
    }

    // ---- shut-down ----

    void closeRefusedExitEndsInOrder() {
        seed([] { QVERIFY(addController(1, 1, 4, QStringLiteral("A"), 1)); });
        startConsole();
        // Closing the window directly is refused and changes nothing: the window stays, the engine
        // runs on. Only the exit entry below starts the ordered end.
        QVERIFY(!m_form->close());
        QVERIFY(m_form->isVisible());
        QCOMPARE(g_exitCalls, 0);
        QVERIFY(m_engine->alive);

        QPointer<FakeEngine> engine = m_engine;
        // With this value the exit goes ahead without a question; exitAfterTypedLoginAsks covers
        // the other one.
        QCOMPARE(int(NoManualLogin), 1); // the login was cancelled: nothing typed
        m_form->ui->mnuExit->trigger();
        QTRY_COMPARE(g_exitCalls, 1);
        QCOMPARE(g_exitCode, 0);
        QVERIFY(!engine); // the engine is gone ...
        QVERIFY(!m_form->isVisible());
        QVERIFY(!frmSysLib->adoConn.isOpen()); // ... and the connection closed after it
    }

    // The status panel's monitor button: one monitor at most, its rows from the polled
    // controllers of the controller table, and gone with the main window.
    void controllerMonitorFromTheStatusPanel() {
        seed([] {
            QVERIFY(addController(1, 1, 5, QStringLiteral("East"), 1));
            QVERIFY(addController(1, 2, 2, QStringLiteral("West  "), 1));
            QVERIFY(addController(2, 1, 7, QStringLiteral("Off"), 0));      // not enabled
            QVERIFY(addController(2, 2, 1000, QStringLiteral("NoID"), 1)); // enabled, never polled
        });
        startConsole();
        m_form->ui->btnController->click();
        QPointer<TfrmControllerMonitor> monitor = frmControllerMonitor;
        QVERIFY(monitor);
        QVERIFY(monitor->isVisible());
        // The second click must find the monitor already open. The count over all top-level
        // windows would also reveal a second one that the global pointer does not name.
        m_form->ui->btnController->click();
        QCOMPARE(frmControllerMonitor, monitor.data());
        int monitors = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            monitors += qobject_cast<TfrmControllerMonitor*>(w) ? 1 : 0;
        QCOMPARE(monitors, 1);
        auto* grid = monitor->findChild<QTableWidget*>(QStringLiteral("grdUnit1"));
        QVERIFY(grid);
        // Titles and the controllers 2 and 5, in poll order. Their numbers in the database play no
        // part.
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("2"));
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("West"));
        QCOMPARE(grid->item(2, 0)->text(), QStringLiteral("5"));
        // The monitor works with the console's engine: it draws that engine's status reports (row
        // = poll index + 1) and its clock lines go to it.
        QVERIFY(m_engine);
        QCOMPARE(monitor->engine(), static_cast<EngineLink*>(m_engine.data()));
        // Poll index 1 is controller 5, so the report is drawn in row 2. The 14 digits
        // 20261231235958 become the date and time, and the 0 after them reads as a closed door.
        emit m_engine->statusReceived(1, QStringLiteral("20261231235958") + QLatin1Char('0'));
        QCOMPARE(grid->item(2, 2)->text(), QStringLiteral("2026/12/31  23:59:58"));
        QCOMPARE(grid->item(2, 3)->text(), monitor->DoorCloseText);
        // Removes the calls made so far, so that only the lines sent by the button are counted.
        m_engine->calls.clear();
        monitor->btnAdjustClick();
        QCOMPARE(m_engine->calls.filter(QStringLiteral("queue 000AA")).size(), 2);

        // Here the close is permitted and the stop sequence started directly, without the menu
        // entry and its possible question.
        m_form->allowClose();
        m_form->StopCommunicationAndClose();
        QTRY_COMPARE(g_exitCalls, 1);
        QTRY_VERIFY(!monitor);
        QCOMPARE(frmControllerMonitor, nullptr);
    }

    // The engine's diagnostic window is the console engine's own: twenty clicks on the emergency
    // panel show it, and the communication settings' monitor image is handed it.
    void engineWindowOfTheConsoleEngine() {
        seed([] {});
        startConsole();
        QVERIFY(m_engine);
        QWidget window;
        // The fake engine holds the window by a guarded pointer, so the local window may go at the
        // end of the test while the engine lives on until cleanup().
        m_engine->window = &window;
        // The count is global and may hold clicks from before; from 0, the twentieth click is the
        // one that shows the window.
        EmergencyClickCount = 0;
        for (int i = 0; i < 19; ++i)
            m_form->pnEmergencyClick();
        QVERIFY(!window.isVisible());
        m_form->pnEmergencyClick();
        QVERIFY(window.isVisible());
        window.hide();
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        // Cleared first, so that the comparison proves the menu entry set it, and again
        // afterwards, because the local window is about to go.
        TfrmCommunicationParameter::EngineWindow = nullptr;
        OpenMenuForm(QStringLiteral("mnuCommunicationParameter"));
        QCOMPARE(TfrmCommunicationParameter::EngineWindow.data(), &window);
        TfrmCommunicationParameter::EngineWindow = nullptr;
    }

    void workerJoinedBeforeTheConnectionCloses() {
        seed([] {});
        startConsole();
        // The engine is freed by the time of the checks, so it leaves its call list and the state
        // of the database in static members. They outlive the test and have to be emptied first.
        FakeEngine::s_callsAtClose.clear();
        QStringList callsWhenClosing;
        // Copies the calls at the moment the window closes, when the engine still exists. At that
        // point it must be paused but not yet closed.
        connect(m_form.data(), &TfrmORVALE::closing, this, [&] { callsWhenClosing = m_engine->calls; });
        m_form->mnuExitClick();
        QTRY_COMPARE(g_exitCalls, 1);
        // Paused by the stop sequence, closed (worker joined) while the window closes, with the
        // database still open; the connection goes only after that.
        QCOMPARE(callsWhenClosing.last(), QStringLiteral("pause"));
        QCOMPARE(FakeEngine::s_callsAtClose.mid(FakeEngine::s_callsAtClose.size() - 2),
                 (QStringList{QStringLiteral("pause"), QStringLiteral("close")}));
        QVERIFY(FakeEngine::s_databaseOpenAtClose);
        QVERIFY(!frmSysLib->adoConn.isOpen());
    }

    // Confirmed database settings end the program; a cancelled dialog or a result left over
    // from an earlier dialog does not.
    void databaseSettingsExit_data() {
        // 1 and 0 are what the dialog leaves in DialogResult. -1 stands for a dialog that sets
        // nothing, while a 1 from an earlier one is still there.
        QTest::addColumn<int>("dialogSets");
        QTest::addColumn<bool>("ends");
        QTest::newRow("confirmed") << 1 << true;
        QTest::newRow("cancelled") << 0 << false;
        QTest::newRow("stale result") << -1 << false;
    }
    void databaseSettingsExit() {
        QFETCH(int, dialogSets);
        QFETCH(bool, ends);
        seed([] {});
        startConsole();
        // Takes the place of the real settings dialog: it opens no window and only leaves a
        // result, as the dialog would.
        RegisterMenuForm(QStringLiteral("mnuDatabaseParameter"), [dialogSets] {
            if (dialogSets >= 0)
                DialogResult = uint8_t(dialogSets);
        });
        // The old result has to be there before the click. The entry must not take it for an
        // answer of the dialog it opens.
        if (dialogSets < 0)
            DialogResult = 1;
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->mnuDatabaseParameterClick();
        if (ends) {
            QTRY_COMPARE(g_exitCalls, 1);
            QCOMPARE(g_exitCode, 0);
            // Exactly one window, the notice that the program ends, before the exit goes through.
            QCOMPARE(driver.seen, QStringList{QStringLiteral("QMessageBox:") +
                                              GetMessageText(QStringLiteral("ExitSystem"), CommonLanguageFile)});
        } else {
            // The close begins at once (the window disabled, its end timer started) or not at all.
            QVERIFY(m_form->isEnabled());
            QVERIFY(!m_form->endTimer()->isActive());
            QVERIFY(!m_form->closeAllowed());
            QCOMPARE(g_exitCalls, 0);
        }
        // The registration is global and would otherwise stay in force for the tests that follow.
        RegisterMenuForm(QStringLiteral("mnuDatabaseParameter"), {});
    }

    // After a typed login File > Exit asks again; a cancelled exit dialog changes nothing.
    void exitAfterTypedLoginAsks() {
        seed([] {});
        startConsole();
        // Set by hand to what a typed login leaves, since the driver in startConsole() cancels the
        // login.
        NoManualLogin = 0;
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        m_form->mnuExitClick();
        // The exit dialog was the only window, and rejecting it leaves the console as it was:
        // visible, with the engine running.
        QCOMPARE(driver.seen, QStringList{QStringLiteral("frmSystemExit")});
        QCOMPARE(g_exitCalls, 0);
        QVERIFY(m_form->isVisible());
        QVERIFY(m_engine->alive);
    }

    void exitEndsTheProcess() {
        // The engine gets a device that does not exist, so the test needs no hardware. The worker
        // is expected to run all the same.
        writeIni("[RS485]\nDevice=/nonexistent/tty\n");
        seed([] {});
        QProcess child;
        // The recorder set in initTestCase() would hide a process that does not end, so the exit
        // is tried in a process of its own. The child gets this test's folder with the settings
        // and the database already in it.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-child"), m_dir->path()});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        // A crash would also end the child, so the way it ended is checked before its code.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains("worker 1\n"), out.constData()); // polling ran ...
        QVERIFY2(out.contains("engine 0\n"), out.constData()); // ... and the engine was closed and freed
    }

    void startupStoppedEarly() {
        // The folder does not exist, so the database cannot be opened and stage one fails.
        writeIni("[Database]\nDBString=Data Source=/no/such/folder/ORVALE.db\n");
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new FakeEngine(parent);
            return m_engine.data();
        });
        ModalDriver driver([](QWidget* w) {
            // The button is looked for first, because the error window has to be left by its exit
            // button; rejecting dialogs is only for windows without one.
            if (auto* b = w->findChild<QPushButton*>(QStringLiteral("btnExit")))
                b->click();
            else if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        // startConsole() waits for the end of stage two, which does not come here, so the window
        // is created by hand and stage one waited for.
        m_form = new TfrmORVALE;
        QSignalSpy finished(m_form.data(), &TfrmORVALE::stageOneFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
        QVERIFY(!m_form->stageTwoTimer()->isActive()); // stage two is not on its way
        // The factory was never called: the engine belongs to stage two.
        QVERIFY(!m_engine);
        // Entries that need the engine or the database do nothing.
        m_form->ui->btnController->click();
        m_form->ui->btnAlarm->click();
        m_form->ui->mnuLogin->trigger();
        m_form->ui->mnuDoorAccessRep->trigger();
        m_form->mnuDesignModeClick();
        // Compared after all the entries were tried, so it also shows that none of them opened a
        // window.
        QCOMPARE(driver.seen, QStringList{QStringLiteral("frmDatabaseError")});
        QVERIFY(m_form->ui->mnuExit->isEnabled());
        m_form->ui->mnuExit->trigger();
        QTRY_COMPARE(g_exitCalls, 1);
        QCOMPARE(g_exitCode, 0);
    }
};

// The child of exitEndsTheProcess: the program's own application, both start-up stages with the
// real engine, then File > Exit; the process's exit code is what the message loop returns.
static int runExitChild(int argc, char** argv, const QString& folder) {
    // Only the folder is redirected here. No exit recorder is set, so the program ends as it does
    // for an operator.
    OrvaleApplication app(argc, argv);
    Paths::setProgramFolderForTests(folder);
    QTimer closer;
    // Nobody answers the login in the child, so any modal dialog is rejected. The timer also fires
    // inside a dialog's own event loop, which is what makes this work.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    closer.start(5);
    auto* form = new TfrmORVALE;
    frmORVALE = form;
    QObject::connect(form, &TfrmORVALE::stageTwoFinished, form, [form] {
        std::fprintf(stdout, "worker %d\n", frmRS485 && frmRS485->Engine->WorkerAlive() ? 1 : 0);
        // Triggered from the event loop and not from within the signal, so that stage two has
        // returned before the shut-down begins.
        QTimer::singleShot(0, form->ui->mnuExit, &QAction::trigger);
    });
    // If stage one fails, stage two never comes and the child would wait for good. It ends at once
    // with code 3, which the parent sees as a wrong exit code.
    QObject::connect(form, &TfrmORVALE::stageOneFinished, [form] {
        if (form->stageOneResult() != TfrmORVALE::StageOne::Done)
            std::_Exit(3);
    });
    form->show();
    const int code = app.exec();
    // Printed after the message loop has ended; the parent expects 0, meaning that the engine's
    // window no longer exists.
    std::fprintf(stdout, "engine %d\n", frmRS485 ? 1 : 0);
    std::fflush(stdout);
    return code;
}

int main(int argc, char** argv) {
    // Decided before any application object is made: a process can have only one, and the child
    // needs the program's own class. The platform is set in the environment first, as Qt reads it
    // when the application is constructed.
    if (argc == 3 && qstrcmp(argv[1], "--exit-child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return runExitChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestConsole test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_console.moc"
