/*
 * Checks the operators' passwords, login, logout, exit and registers, first through the plain
 * functions and then through the real dialogs. The modal dialogs run inside exec, so a ModalDriver
 * created beforehand fills them in or cancels them from its callback. Results are read from
 * globals such as CurrentUserNo, DialogValue and DialogResult, from the settings file and from the
 * UserRun log. The tests rely on the operators of a new database: plume is 1, tavo is 2 and wirky
 * is 3, each with its ID as password.
 */
#include "support/ModalDriver.h"
#include "support/PastedText.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "common/ChangePassword.h"
#include "common/Language.h"
#include "common/Login.h"
#include "common/Logout.h"
#include "common/Operators.h"
#include "common/SystemExit.h"
#include "common/SystemParameter.h"
#include "common/SystemUser.h"
#include "common/SystemUserLevel.h"
#include "common/UserLog.h"
#include "platform/PasswordHash.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// Passwords, the login and its series, logout, exit, the password change and the registers.
class TestOperators : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

    // Counts the log entries of one kind. UserRun holds just the number of the kind, so the tag
    // has to be looked up through RunType.
    static int logged(const QString& tag) {
        return ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM UserRun JOIN RunType ON "
                                                       "UserRun.RunTypeNo = RunType.RunTypeNo WHERE RunTypeTag = '%1'")
                                            .arg(tag));
    }
    // Works for the login, logout and exit dialogs alike because they share these object names.
    // The names are not checked: a renamed widget makes findChild return null and the test crash
    // here.
    static void type(QWidget* dialog, const QString& id, const QString& password) {
        dialog->findChild<QLineEdit*>(QStringLiteral("edId"))->setText(id);
        dialog->findChild<QLineEdit*>(QStringLiteral("edPass"))->setText(password);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    }
    // The cast is unchecked, so the widget handed over must be a QDialog. reject ends its exec as
    // closing the dialog would.
    static void cancel(QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }

private slots:
    // Every test runs on SQLite and on MariaDB (skipped there without the test server).
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
    }
    void cleanup() { m_db.close(); }

    void passwordVerification_data() {
        QTest::addColumn<QString>("stored"); // "#x": the hash of x
        QTest::addColumn<QString>("typed");  // "#stored": the stored text itself
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("hashAfter");
        QTest::newRow("hash, right") << "#plume" << "plume" << true << true;
        QTest::newRow("hash, padded input") << "#plume" << "  plume " << true << true;
        QTest::newRow("hash, other case") << "#plume" << "PLUME" << false << true;
        // A stored hash must not work as a password itself, so typing it is refused.
        QTest::newRow("hash, the hash typed") << "#plume" << "#stored" << false << true;
        // A password stored as plain text is accepted once more and replaced by its hash in the
        // same call; after a wrong entry it stays as it was.
        QTest::newRow("plain older value becomes a hash") << "tavo" << "tavo" << true << true;
        QTest::newRow("plain older value, wrong") << "tavo" << "tav" << false << false;
        // An operator without a password cannot log in, even though the two empty texts are equal.
        QTest::newRow("empty stored, empty typed") << "" << "" << false << false;
    }
    void passwordVerification() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(bool, hashAfter);
        // The hash is made here because the rows can hold only fixed text: "#plume" becomes the
        // hash of plume, while "tavo" is stored as it stands.
        const QString value = stored.startsWith(u'#') ? PasswordHash::hash(stored.mid(1)) : stored;
        QSqlQuery q = frmSysLib->adoDB();
        // Written by SQL, since this is how a plain value gets into the column; SaveOperator
        // stores a hash.
        QVERIFY(q.prepare(QStringLiteral("UPDATE SystemUser SET UserPass = :p WHERE UserNo = 2")));
        q.bindValue(QStringLiteral(":p"), value);
        QVERIFY(q.exec());
        OperatorRecord op;
        QCOMPARE(FindOperatorByNo(2, &op), Lookup::Found);
        QCOMPARE(VerifyOperatorPassword(op, typed == QLatin1String("#stored") ? value : typed), accepted);
        // Read from the table again, because the verification may have replaced the value that op
        // was loaded with.
        const QString after = ProgramFixture::storedPassword(2);
        QCOMPARE(PasswordHash::isHash(after), hashAfter);
        if (hashAfter) // a replaced older value keeps working as a hash
            QCOMPARE(PasswordHash::verify(stored.startsWith(u'#') ? stored.mid(1) : stored, after),
                     PasswordHash::Match::Yes);
    }

    void newDatabaseStoresHashes() {
        for (int no : {1, 2, 3})
            QVERIFY(PasswordHash::isHash(ProgramFixture::storedPassword(no)));
    }

    void login_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("userNo");
        QTest::newRow("right") << "plume" << "plume" << 1;
        QTest::newRow("ID with blanks and other case") << "  WiRkY " << "wirky" << 3;
        QTest::newRow("wrong password") << "plume" << "tavo" << 0;
        QTest::newRow("unknown ID") << "nobody" << "plume" << 0;
        QTest::newRow("empty ID and password") << "" << "" << 0;
    }
    void login() {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(int, userNo);
        // Automatic login starts switched on, so the test can tell a refusal, which switches it
        // off, from a success, which leaves it alone.
        m_db.writeIni("AutoLogin=1\n");
        const LoginOutcome outcome = LoginOperator(id, password);
        QCOMPARE(outcome == LoginOutcome::Accepted, userNo != 0);
        QCOMPARE(CurrentUserNo, userNo);
        // A refused attempt writes no login entry.
        QCOMPARE(logged(QStringLiteral("RunLogin")), userNo != 0 ? 1 : 0);
        if (userNo != 0) {
            // The typed "  WiRkY " becomes "wirky": the ID kept for the session has neither the
            // blanks nor the capitals of the input.
            QCOMPARE(CurrentUserId, id.trimmed().toLower());
            QCOMPARE(ProgramFixture::ini(QStringLiteral("AutoLogin")), QStringLiteral("1"));
        } else {
            QCOMPARE(ProgramFixture::ini(QStringLiteral("AutoLogin")), QStringLiteral("0")); // tried once only
        }
    }

    void newOperatorLogsInOnceAPasswordIsSet() {
        const int no = AddOperator();
        QCOMPARE(no, 4);
        // A new operator has no password yet, and leaving the password box empty does not match
        // that.
        QCOMPARE(LoginOperator(QStringLiteral("user4"), QString()), LoginOutcome::Refused);
        QVERIFY(SetOperatorPassword(no, QStringLiteral("secret4")));
        QCOMPARE(LoginOperator(QStringLiteral("user4"), QStringLiteral("secret4")), LoginOutcome::Accepted);
        QCOMPARE(CurrentUserNo, 4);
    }

    void duplicateIdsFindTheFirstAndDatabaseLossIsReported() {
        QVERIFY(m_db.exec(QStringLiteral("UPDATE SystemUser SET UserId = 'plume' WHERE UserNo = 3")));
        OperatorRecord op;
        // Operators 1 and 3 now share an ID. The lookup ignores case and settles on the lower
        // number.
        QCOMPARE(FindOperatorById(QStringLiteral("PLUME"), &op), Lookup::Found);
        QCOMPARE(op.UserNo, 1);
        // With the connection closed the login must answer with an error of its own and not with a
        // refusal, since the password was not wrong.
        frmSysLib->adoConn.close();
        QCOMPARE(LoginOperator(QStringLiteral("plume"), QStringLiteral("plume")), LoginOutcome::DatabaseError);
        QCOMPARE(CurrentUserNo, 0);
    }

    void loginLoop_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("script"); // per dialog: C cancel, F refused, O accepted
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("repeats"); // per dialog: r shown after a refusal, - not
        const int startup = int(LoginSeries::Startup), menu = int(LoginSeries::Menu),
                  logout = int(LoginSeries::AfterLogout);
        QTest::newRow("start-up: cancel") << startup << "C" << 1 << false << "-";
        QTest::newRow("start-up: accepted") << startup << "O" << 1 << true << "-";
        // A start-up series ends after four refusals: the accepting fifth step is in the script
        // but is not reached.
        QTest::newRow("start-up: four refusals") << startup << "FFFFO" << 4 << false << "-rrr";
        QTest::newRow("start-up: refused then accepted") << startup << "FO" << 2 << true << "-r";
        QTest::newRow("start-up: refused then cancel") << startup << "FC" << 2 << false << "-r";
        QTest::newRow("menu: no limit") << menu << "FFFFFO" << 6 << true << "-rrrrr";
        QTest::newRow("menu: cancel") << menu << "FC" << 2 << false << "-r";
        // After a logout, cancelling does not end the series. The dialogs run C, F, C, O, and only
        // the third follows a refusal, hence "--r-": a dialog shown again after a cancel counts as
        // new and not as a repeat.
        QTest::newRow("after logout: cancel shows it again") << logout << "CFCO" << 4 << true << "--r-";
    }
    void loginLoop() {
        QFETCH(int, mode);
        QFETCH(QString, script);
        QFETCH(int, shown);
        QFETCH(bool, accepted);
        QFETCH(QString, repeats);
        int n = 0;
        QString seen;
        // The callback takes the place of the dialog and leaves the same two results: DialogValue
        // is 0 when it was closed and 1 when confirmed, DialogResult is 1 when the operator was
        // accepted.
        const bool result = LoginLoop(LoginSeries(mode), [&](bool repeat) {
            seen += repeat ? u'r' : u'-';
            // A series that runs past its script gets a cancel, which ends the start-up and menu
            // series. The count then shows one dialog too many, and no step is read beyond the end
            // of the text.
            const QChar step = n < script.size() ? script[n] : u'C';
            ++n;
            DialogValue = step == u'C' ? 0 : 1;
            DialogResult = step == u'O' ? 1 : 0;
        });
        QCOMPARE(n, shown);
        QCOMPARE(result, accepted);
        QCOMPARE(seen, repeats);
    }

    void startupDialogsTyped() {
        // Refused once (the panel then shows the message on yellow), then accepted.
        QStringList panel;
        int dialogs = 0;
        ModalDriver driver([&](QWidget* w) {
            ++dialogs;
            // Taken before anything is typed, so this is the message the dialog opened with: the
            // request for an ID at first, the error the second time.
            panel << w->findChild<QLabel*>(QStringLiteral("pnMsg"))->text();
            // A real key press, which setText does not send. The letter itself is replaced by the
            // ID on the next line.
            QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("edId")), Qt::Key_P);
            type(w, QStringLiteral("plume"), dialogs == 1 ? QStringLiteral("wrong") : QStringLiteral("plume"));
        });
        StartupLogin();
        QCOMPARE(dialogs, 2);
        QCOMPARE(CurrentUserNo, 1);
        // A login typed by hand clears this flag; the automatic one below leaves it at 1.
        QCOMPARE(NoManualLogin, uint8_t(0));
        QCOMPARE(panel.value(0), GetMessageText(QStringLiteral("LoginID"), CommonLanguageFile));
        QCOMPARE(panel.value(1), GetMessageText(QStringLiteral("LoginError"), CommonLanguageFile));
        QVERIFY(frmLogin == nullptr);
    }

    void autoLogin_data() {
        QTest::addColumn<QString>("storedPass"); // "sealed:" + x: x sealed for this user
        QTest::addColumn<int>("userNo");
        QTest::newRow("good sealed password") << "sealed:plume" << 1;
        QTest::newRow("plain older password") << "plume" << 1;
        QTest::newRow("wrong password") << "sealed:tavo" << 0;
        QTest::newRow("cannot be unsealed") << "sealed:AAAAbroken" << 0;
    }
    void autoLogin() {
        QFETCH(QString, storedPass);
        QFETCH(int, userNo);
        QString value = storedPass;
        // Sealing is bound to the user running the test, so the value cannot be written into the
        // rows. The broken row keeps its text, which is what makes it impossible to unseal.
        if (storedPass.startsWith(QLatin1String("sealed:")) && !storedPass.contains(QLatin1String("broken")))
            value = SecretSeal::seal(storedPass.mid(7));
        m_db.writeIni("AutoLogin=1\nAutoLoginId=plume\nAutoLoginPass=" + value.toUtf8() + "\n");
        // Set before the start-up login, and expected unchanged afterwards whether the automatic
        // login worked or its dialog was cancelled.
        NoManualLogin = 1;
        int typedDialogs = 0;
        ModalDriver driver([&](QWidget* w) {
            // A showing whose automatic check is still to come closes itself; only one left for
            // typing is cancelled here.
            if (static_cast<TfrmLogin*>(w)->tmrLogin->isActive())
                return;
            ++typedDialogs;
            cancel(w);
        });
        StartupLogin();
        QCOMPARE(CurrentUserNo, userNo);
        QCOMPARE(NoManualLogin, uint8_t(1));
        QCOMPARE(typedDialogs, userNo != 0 ? 0 : 1); // a failure brings the dialog back for typing once
        QCOMPARE(ProgramFixture::ini(QStringLiteral("AutoLogin")), userNo != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // A settings file the failed automatic login cannot switch off in (zero bytes in no encoding it
    // is written in): tried once, then the dialog waits for typing, the operator is told which file,
    // and no later login of the run logs in by itself.
    void unwritableSettingsFileEndsTheAutomaticLoginForTheRun() {
        // The length is given because the text contains a zero byte; without it the array would
        // end there and the file would be an ordinary one.
        m_db.writeIni("AutoLogin=1\nAutoLoginId=plume\nAutoLoginPass=tavo\n" + QByteArray("\x01\0\x02\n", 4));
        QFile file(IniFileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        // Makes sure of the situation the test is about: writing fails while the automatic login
        // can still be read as switched on. If the write went through, the rest would test the
        // ordinary path.
        QVERIFY(!Settings::write(QStringLiteral("System"), QStringLiteral("Probe"), QStringLiteral("1")));
        QVERIFY(Settings::AutoLoginOn());

        int automatic = 0, typed = 0;
        QStringList told;
        ModalDriver driver([&](QWidget* w) {
            // The message box has to be recognised first. The cast in the next branch is unchecked
            // and holds only for the login dialog.
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                told << box->text();
                box->accept();
            } else if (static_cast<TfrmLogin*>(w)->tmrLogin->isActive()) {
                ++automatic; // closes itself
            } else if (++typed == 1) {
                type(w, QStringLiteral("plume"), QStringLiteral("plume"));
            } else {
                cancel(w);
            }
        });
        StartupLogin();
        QCOMPARE(CurrentUserNo, 1); // typed in
        QCOMPARE(typed, 1);
        QVERIFY(automatic <= 1);
        QCOMPARE(told.size(), 1);
        const QString message = GetMessageText(QStringLiteral("AutoLoginNotSwitchedOff"), CommonLanguageFile);
        QVERIFY(!message.isEmpty());
        // Only the beginning is compared, with the path filled in, so the box may add further text
        // after it.
        QVERIFY2(told[0].startsWith(message.arg(QDir::toNativeSeparators(IniFileName))), qPrintable(told[0]));

        // The login from the menu later in the run waits for typing too, and says nothing again.
        QVERIFY(!RunLoginSeries(LoginSeries::Menu));
        QCOMPARE(typed, 2);
        QVERIFY(automatic <= 1);
        QCOMPARE(told.size(), 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is byte for byte what it was, so neither the failed automatic login nor the
        // later ones have changed it.
        QCOMPARE(file.readAll(), stored);
    }

    void loginAfterLogoutIsNeverAutomatic() {
        // The stored ID and password are good, so an automatic check would succeed if one were
        // started.
        m_db.writeIni("AutoLogin=1\nAutoLoginId=plume\nAutoLoginPass=plume\n");
        int dialogs = 0;
        bool checkPending = false;
        ModalDriver driver([&](QWidget* w) {
            ++dialogs;
            // The dialog is up: an automatic check would be waiting on its timer by now.
            checkPending = checkPending || static_cast<TfrmLogin*>(w)->tmrLogin->isActive();
            if (dialogs == 1)
                cancel(w); // a closed dialog comes back
            else
                type(w, QStringLiteral("tavo"), QStringLiteral("tavo"));
        });
        QVERIFY(RunLoginSeries(LoginSeries::AfterLogout));
        QVERIFY(!checkPending);
        QCOMPARE(dialogs, 2);
        // Operator 2 was typed, while the settings name operator 1, so the login came from the
        // dialog.
        QCOMPARE(CurrentUserNo, 2);
    }

    void logoutAndExit_data() {
        QTest::addColumn<bool>("exitDialog");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("result");
        // value tells whether the dialog was confirmed or closed, result whether the operator was
        // accepted. A wrong password therefore gives 1 and 0, a cancel 0 and 0.
        QTest::newRow("logout, another operator") << false << "TAVO" << "tavo" << 1 << 1;
        QTest::newRow("logout, wrong password") << false << "plume" << "x" << 1 << 0;
        QTest::newRow("logout, cancelled") << false << "" << "" << 0 << 0;
        QTest::newRow("exit, current operator") << true << "plume" << "plume" << 1 << 1;
        QTest::newRow("exit, unknown") << true << "ghost" << "plume" << 1 << 0;
        // The Exit right of the confirming operator's level: level 2 may open it, level 3 may not.
        QTest::newRow("exit, another operator with the right") << true << "tavo" << "tavo" << 1 << 1;
        QTest::newRow("exit, level without the right, own password") << true << "wirky" << "wirky" << 1 << 0;
        QTest::newRow("logout, level without the exit right") << false << "wirky" << "wirky" << 1 << 1;
    }
    void logoutAndExit() {
        QFETCH(bool, exitDialog);
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(int, value);
        QFETCH(int, result);
        // Both dialogs need an operator who is logged in: they offer that operator's ID, which is
        // checked below, and the session must still be the same afterwards.
        QVERIFY(LoginOperator(QStringLiteral("plume"), QStringLiteral("plume")) == LoginOutcome::Accepted);
        QString shownId;
        ModalDriver driver([&](QWidget* w) {
            shownId = w->findChild<QLineEdit*>(QStringLiteral("edId"))->text();
            value ? type(w, id, password) : cancel(w);
        });
        // The cast gives the two branches a common type; pointers to two unrelated dialog classes
        // could not be mixed in one conditional.
        QDialog* dialog = exitDialog ? static_cast<QDialog*>(new TfrmSystemExit) : new TfrmLogout;
        dialog->exec();
        delete dialog;
        // The results are globals, so they can still be read after the dialog has been deleted.
        QCOMPARE(shownId, QStringLiteral("plume"));
        QCOMPARE(int(DialogValue), value);
        QCOMPARE(int(DialogResult), result);
        // The entry is written for an accepted confirmation alone, under the tag of the dialog
        // that was used.
        QCOMPARE(logged(exitDialog ? QStringLiteral("RunSystemExit") : QStringLiteral("RunLogout")), result);
        QCOMPARE(CurrentUserNo, 1); // neither dialog changes the operator
    }

    void changePassword_data() {
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("retype");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all right") << "wirky" << "n3w" << "n3w" << true;
        QTest::newRow("wrong old password") << "plume" << "n3w" << "n3w" << false;
        // The two entries are compared as typed. Trimming them first would make this pair equal
        // and enable the button.
        QTest::newRow("retype with a trailing blank") << "wirky" << "n3w" << "n3w " << false;
        QTest::newRow("empty new password") << "wirky" << "" << "" << false;
        // Both entries agree, but a password made of blanks counts as empty.
        QTest::newRow("blanks only") << "wirky" << "  " << "  " << false;
    }
    void changePassword() {
        QFETCH(QString, oldPass);
        QFETCH(QString, newPass);
        QFETCH(QString, retype);
        QFETCH(bool, enabled);
        // Operator 3 shares its ID with operator 1: the change must reach operator 3 only.
        QVERIFY(m_db.exec(QStringLiteral("UPDATE SystemUser SET UserId = 'plume' WHERE UserNo = 3")));
        // The session is set by hand because a login as plume would find operator 1, the first one
        // with that ID.
        CurrentUserNo = 3;
        CurrentUserId = QStringLiteral("plume");
        const QString before1 = ProgramFixture::storedPassword(1);
        TfrmChangePassword dialog;
        // The old password is checked a moment after the typing stops, on the dialog's one timer.
        const QList<QTimer*> timers = dialog.findChildren<QTimer*>();
        // The spy below takes the first timer, which is certain to be the one for the password
        // check only while there is no other.
        QCOMPARE(timers.size(), 1);
        QSignalSpy oldChecked(timers.first(), &QTimer::timeout);
        dialog.show();
        // Typed key by key, as the check waits for the typing to stop; the other two boxes can be
        // filled at once.
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edOldPass")), oldPass);
        dialog.findChild<QLineEdit*>(QStringLiteral("edNewPass"))->setText(newPass);
        dialog.findChild<QLineEdit*>(QStringLiteral("edRetype"))->setText(retype);
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOk"));
        if (enabled) {
            // The button becomes enabled after the timer has fired, so the test has to wait for
            // it.
            QTRY_VERIFY(ok->isEnabled());
            ok->click();
            QVERIFY(PasswordHash::verify(newPass, ProgramFixture::storedPassword(3)) == PasswordHash::Match::Yes);
            QCOMPARE(logged(QStringLiteral("RunChangePassword")), 1);
        } else {
            // The button starts disabled, so looking at once would prove nothing. The test waits
            // until the old password has been checked and only then expects it to be disabled
            // still.
            QTRY_VERIFY(!oldChecked.isEmpty());
            QVERIFY(!ok->isEnabled());
        }
        // A change stored by ID would have reached operator 1 as well.
        QCOMPARE(ProgramFixture::storedPassword(1), before1);
    }

    void firstFreeNumber_data() {
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("next");
        // Numbers are given out from 1 and gaps are filled first: with 1, 2 and 4 in use the next
        // is 3, and without a gap it is one past the highest.
        QTest::newRow("empty") << QList<int>{} << 1;
        QTest::newRow("gap") << QList<int>{1, 2, 4} << 3;
        QTest::newRow("full") << QList<int>{1, 2, 3} << 4;
        QTest::newRow("no first") << QList<int>{2, 3} << 1;
    }
    void firstFreeNumber() {
        QFETCH(QList<int>, used);
        QFETCH(int, next);
        QCOMPARE(FirstFreeNumber(used), next);
    }

    void operatorRegisterRows() {
        QVERIFY(DeleteOperator(2));
        QCOMPARE(AddOperator(), 2); // the freed number comes back
        OperatorRecord op;
        QCOMPARE(FindOperatorByNo(2, &op), Lookup::Found);
        QCOMPARE(op.UserId, QStringLiteral("user2"));
        QCOMPARE(op.UserName, QStringLiteral("User #2"));
        QCOMPARE(op.UserLevelNo, 1);
        // The blanks are dropped when saving: the login further down finds the operator as "anna".
        op.UserId = QStringLiteral("  anna ");
        QVERIFY(SaveOperator(op, QStringLiteral("pw")));
        QVERIFY(PasswordHash::isHash(ProgramFixture::storedPassword(2)));
        const QString hash = ProgramFixture::storedPassword(2);
        QVERIFY(SaveOperator(op, QString())); // an empty box keeps the password
        QCOMPARE(ProgramFixture::storedPassword(2), hash);
        QCOMPARE(LoginOperator(QStringLiteral("anna"), QStringLiteral("pw")), LoginOutcome::Accepted);
        // Removing 1 and 3 leaves operator 2 alone, and deleting the last one is refused, since
        // nobody could log in afterwards.
        QVERIFY(DeleteOperator(1));
        QVERIFY(DeleteOperator(3));
        QVERIFY(!DeleteOperator(2)); // the last operator stays
        QCOMPARE(OperatorNumbers(), QList<int>{2});
    }

    // A save whose transaction cannot begin is told as failed and writes nothing, not even into the
    // transaction that is open on the connection.
    void operatorSaveWithoutItsTransactionWritesNothing() {
        OperatorRecord before;
        QCOMPARE(FindOperatorByNo(2, &before), Lookup::Found);
        const QString password = ProgramFixture::storedPassword(2);
        OperatorRecord op = before;
        op.UserId = QStringLiteral("anna");
        op.UserName = QStringLiteral("Anna");
        // Holds a transaction open on the program's connection, so the save cannot begin its own.
        QVERIFY(ProgramFixture::holdTransaction());
        QString error;
        QVERIFY(!SaveOperator(op, QStringLiteral("pw"), &error));
        QVERIFY(!error.isEmpty());
        // Committed and not rolled back: anything the failed save had slipped into the open
        // transaction would become permanent and show in the comparison below.
        QVERIFY(ProgramFixture::commitHeldTransaction());
        OperatorRecord after;
        QCOMPARE(FindOperatorByNo(2, &after), Lookup::Found);
        QCOMPARE(after.UserId, before.UserId);
        QCOMPARE(after.UserName, before.UserName);
        QCOMPARE(ProgramFixture::storedPassword(2), password);
        QVERIFY2(SaveOperator(op, QStringLiteral("pw"), &error), qPrintable(error)); // and goes through afterwards
        QCOMPARE(LoginOperator(QStringLiteral("anna"), QStringLiteral("pw")), LoginOutcome::Accepted);
    }

    void levelRegisterRows() {
        QCOMPARE(AddLevel(), 4);
        LevelRecord level;
        QVERIFY(ReadLevel(4, &level));
        QCOMPARE(level.UserLevelName, QStringLiteral("Level #4"));
        // A level holds 43 rights, and a new one starts with each of them at 1.
        QCOMPARE(level.rights.size(), 43);
        QVERIFY(std::all_of(level.rights.begin(), level.rights.end(), [](int r) { return r == 1; }));
        // One right and the name are changed, so reading the level back covers both parts of the
        // record.
        level.rights[0] = 3;
        level.UserLevelName = QStringLiteral("Night");
        QVERIFY(SaveLevel(level));
        LevelRecord again;
        QVERIFY(ReadLevel(4, &again));
        QCOMPARE(again.rights[0], 3);
        QCOMPARE(again.UserLevelName, QStringLiteral("Night"));
        for (int no : {1, 2, 3})
            QVERIFY(DeleteLevel(no));
        QVERIFY(!DeleteLevel(4)); // the last level stays
        // Its operators keep a level that is gone: every right reads 0.
        CurrentUserNo = 1;
        // Operator 1 still refers to a level deleted above. The missing level must read as no
        // right and not as an error or an old value.
        QCOMPARE(int(GetUserRight(QStringLiteral("CardHolder"))), 0);
    }

    void registerFormFollowsTheRight_data() {
        QTest::addColumn<int>("userNo");
        QTest::addColumn<bool>("mayChange");
        QTest::newRow("manager") << 1 << true;
        QTest::newRow("may open only") << 2 << false;
    }
    void registerFormFollowsTheRight() {
        QFETCH(int, userNo);
        QFETCH(bool, mayChange);
        CurrentUserNo = userNo;
        TfrmSystemUser form;
        form.show();
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("btnEdit"))->isEnabled(), mayChange);
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("btnAdd"))->isEnabled(), mayChange);
        // The fields stay read-only until edit mode is switched on, even for an operator who may
        // change them.
        QVERIFY(form.findChild<QLineEdit*>(QStringLiteral("edId"))->isReadOnly());
        QCOMPARE(form.findChild<QTableView*>(QStringLiteral("dgUser"))->model()->rowCount(), 3);
        // The password box stays empty. On saving, an empty box means that the password is kept,
        // so nothing of the stored value needs to be shown.
        QVERIFY(form.findChild<QLineEdit*>(QStringLiteral("edPass"))->text().isEmpty());
        QCOMPARE(logged(QStringLiteral("RunSystemUser")), 1);
        if (!mayChange)
            return;
        // Edit mode: Add, a typed name written back when its box is left, Delete down to one.
        form.btnEditClick();
        form.btnAddClick();
        // Adding also selects the new row, so the typing below reaches operator 4.
        QCOMPARE(form.CurrentUserNoOfGrid(), 4);
        auto* name = form.findChild<QLineEdit*>(QStringLiteral("edName"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("X"));
        // The focus does not leave the box in this test, so the signal that writes the name back
        // is sent by hand.
        emit name->editingFinished();
        OperatorRecord op;
        QCOMPARE(FindOperatorByNo(4, &op), Lookup::Found);
        QCOMPARE(op.UserName, QStringLiteral("User #4X"));
        // Five deletions meet four operators: three succeed and the remaining two are refused.
        for (int i = 0; i < 5; ++i)
            form.btnDelClick();
        QCOMPARE(OperatorNumbers().size(), 1);
    }

    // An ID and a name pasted at their fields' limits (20 and 40), which leave half an emoji, are
    // stored as the whole characters before it; the same ID pasted into the login's field logs in,
    // and so does it as the automatic login's ID given in the system parameters.
    void idPastedAtItsLimitLogsIn() {
        using namespace PastedText;
        CurrentUserNo = 1;
        {
            TfrmSystemUser form;
            form.show();
            form.btnEditClick();
            auto* grid = form.findChild<QTableView*>(QStringLiteral("dgUser"));
            // The second row of the grid is operator 2; selecting it decides which operator the
            // pasted texts are written to.
            grid->setCurrentIndex(grid->model()->index(1, 0));
            QCOMPARE(form.CurrentUserNoOfGrid(), 2);
            paste(form.findChild<QLineEdit*>(QStringLiteral("edId")), acrossLimit(20));
            paste(form.findChild<QLineEdit*>(QStringLiteral("edName")), acrossLimit(40));
            paste(form.findChild<QLineEdit*>(QStringLiteral("edPass")), QStringLiteral("secret2"));
            form.btnEditClick(); // leaving edit mode writes the operator back
        }
        // The end of a SELECT, table and condition together, shared by the two checks below.
        const QString row = QStringLiteral("SystemUser WHERE UserNo = 2");
        QCOMPARE(stored(QStringLiteral("UserId"), row), wholeWithin(20));
        QCOMPARE(stored(QStringLiteral("UserName"), row), wholeWithin(40));

        // Cleared so that the number checked afterwards can only come from the login.
        CurrentUserNo = 0;
        {
            ModalDriver driver([](QWidget* w) {
                auto* id = w->findChild<QLineEdit*>(QStringLiteral("edId"));
                paste(id, acrossLimit(20));
                // The field itself still holds the text with the split character at its end. The
                // login has to drop that half, or the ID would differ from the stored one.
                QCOMPARE(id->text(), cutAtLimit(20));
                w->findChild<QLineEdit*>(QStringLiteral("edPass"))->setText(QStringLiteral("secret2"));
                w->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            });
            StartupLogin();
        }
        QCOMPARE(CurrentUserNo, 2);

        CurrentUserNo = 1; // the supervisor may change the system parameters
        {
            TfrmSystemParameter form;
            form.show();
            form.findChild<QCheckBox*>(QStringLiteral("chkAutoLogin"))->setChecked(true);
            paste(form.findChild<QLineEdit*>(QStringLiteral("edUserId")), acrossLimit(20));
            paste(form.findChild<QLineEdit*>(QStringLiteral("edPass")), QStringLiteral("secret2"));
            form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            // The form reports acceptance only once OK has closed it, so the settings can be read
            // from here on.
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        QCOMPARE(ProgramFixture::ini(QStringLiteral("AutoLoginId")), wholeWithin(20));
        CurrentUserNo = 0;
        NoManualLogin = 1;
        int typed = 0;
        {
            ModalDriver driver([&](QWidget* w) {
                if (static_cast<TfrmLogin*>(w)->tmrLogin->isActive())
                    return; // the automatic check is still to come
                ++typed;
                cancel(w);
            });
            StartupLogin();
        }
        // The ID passed from the form through the settings file to the automatic login and still
        // matches operator 2, without a dialog left for typing.
        QCOMPARE(CurrentUserNo, 2);
        QCOMPARE(typed, 0);
    }

    void levelFormWritesTheChangedRight() {
        CurrentUserNo = 1;
        {
            TfrmSystemUserLevel form;
            form.show();
            form.btnEditClick();
            auto* list = form.findChild<QComboBox*>(QStringLiteral("cmbDesignMode"));
            QVERIFY(list->isEnabled());
            // The entry is found by the right's value stored with it, so the test depends on
            // neither the order nor the wording of the list.
            const int index = list->findData(0);
            QVERIFY(index >= 0);
            list->setCurrentIndex(index);
            // Qt sends activated only when a person picks an entry, not for setCurrentIndex, so it
            // is sent by hand to let the form notice the change.
            emit list->activated(index);
            form.accept(); // closing writes the pending change
        }
        CurrentUserNo = 1;
        QCOMPARE(int(GetUserRight(QStringLiteral("DesignMode"))), 0);
        // A second right of the same level keeps its 3, so writing the level has not touched the
        // others.
        QCOMPARE(int(GetUserRight(QStringLiteral("Site"))), 3);
    }
};

// This main function creates a full application object, which the forms and dialogs need; the
// tests without widgets do with the lighter one.
QTEST_MAIN(TestOperators)
#include "tst_operators.moc"
