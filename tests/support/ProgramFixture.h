#pragma once

#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"
#include "support/MySqlTestServer.h"
#include "support/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <memory>

// A program folder of its own (language files, settings file, key folder) with the common
// services and a fresh database made by the real schema check: an SQLite file, or a database of
// its own on the private MariaDB server (dropped at the end).
class ProgramFixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    QString mysqlSchema;

    static bool mysqlAvailable() { return MySqlTestServer::available(); }

    static QString programDir() { return TestProgramDir(); }

    // Empty when ready; otherwise why not.
    QString open(bool mysql = false, const QByteArray& ini = QByteArray()) {
        dir = std::make_unique<QTemporaryDir>();
        const QString source = programDir() + QStringLiteral("/Language");
        QDir().mkpath(dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(source).entryList(QDir::Files))
            QFile::copy(source + u'/' + f, dir->filePath(QStringLiteral("Language/")) + f);
        Paths::setProgramFolderForTests(dir->path());
        SecretSeal::setKeyFolderForTests(dir->filePath(QStringLiteral("key")));
        Settings::SetPathValues(dir->path());
        writeIni(ini);
        Settings::ReadSystemSettings();
        Settings::ReadExportSettings();
        Settings::SetLanguageFiles(QStringLiteral("ENG"));
        SystemSound = 0;
        CurrentUserNo = 0;
        CurrentUserId.clear();
        CurrentUserName.clear();
        frmSysLib = new TfrmSysLib(nullptr);
        QString error;
        QString dbString = QStringLiteral("Data Source=") + dir->filePath(QStringLiteral("ORVALE.db"));
        DBType = 0;
        if (mysql) {
            if (!MySqlTestServer::createSchema(QStringLiteral("orvale_t_"), &mysqlSchema, &error))
                return QStringLiteral("cannot create a MariaDB database for the test: ") + error;
            DBType = 2;
            dbString = QStringLiteral("SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;PASSWORD=%4")
                           .arg(MySqlTestServer::socket(), mysqlSchema, MySqlTestServer::user(),
                                MySqlTestServer::password());
        }
        if (!frmSysLib->OpenConnection(DBType, dbString, &error))
            return error;
        DatabaseFailed = 0;
        if (!CheckDatabase(&error))
            return error;
        return {};
    }

    void close() {
        if (frmSysLib && !mysqlSchema.isEmpty()) {
            QSqlQuery q = frmSysLib->adoDB();
            q.exec(QStringLiteral("DROP DATABASE ") + mysqlSchema);
        }
        delete frmSysLib;
        frmSysLib = nullptr;
        mysqlSchema.clear();
        dir.reset();
    }

    ~ProgramFixture() { close(); }

    // Ends the common services but keeps the folder and its database, for a test that starts
    // the program itself on them.
    void disconnect() {
        delete frmSysLib;
        frmSysLib = nullptr;
    }

    // The settings file: [System] with the sound off and the first start done, then content.
    void writeIni(const QByteArray& content) {
        QFile f(dir->filePath(QStringLiteral("ORVALE.ini")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[System]\nSystemSound=0\nfirstflag=0\n" + content);
        f.close();
        IniFile::clearCache();
    }

    // A [System] value as the settings file holds it now.
    static QString ini(const QString& key) {
        IniFile::clearCache();
        return IniFile(IniFileName).readString(QStringLiteral("System"), key, QStringLiteral("<absent>"));
    }

    // One statement through the common connection, values bound in order.
    static bool exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q = frmSysLib->adoDB();
        if (values.isEmpty())
            return q.exec(sql);
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        return q.exec();
    }

    // The first column of the first row of sql, or -1.
    static int count(const QString& sql) {
        QSqlQuery q = frmSysLib->adoDB();
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    // A transaction left open on the common connection, in which no other can begin (MariaDB would
    // begin one inside a plain one by committing it: there it is an XA transaction).
    static bool holdTransaction() {
        if (frmSysLib->adoConn.driverName() != QLatin1String("QMYSQL"))
            return frmSysLib->adoConn.transaction();
        return exec(QStringLiteral("XA START 'held'"));
    }
    // Commits it, with whatever ran inside it.
    static bool commitHeldTransaction() {
        if (frmSysLib->adoConn.driverName() != QLatin1String("QMYSQL"))
            return frmSysLib->adoConn.commit();
        return exec(QStringLiteral("XA END 'held'")) && exec(QStringLiteral("XA COMMIT 'held' ONE PHASE"));
    }

    static QString storedPassword(int userNo) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("SELECT UserPass FROM SystemUser WHERE UserNo = :n"));
        q.bindValue(QStringLiteral(":n"), userNo);
        if (!q.exec() || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0).toString().trimmed();
    }
};

// Opens the fixture inside a test function: skips a MariaDB run without the server, fails with
// the reason when the program cannot be made ready.
#define OPEN_PROGRAM_FIXTURE(fixture, mysql)                                                                           \
    do {                                                                                                               \
        if ((mysql) && !ProgramFixture::mysqlAvailable())                                                              \
            QSKIP("ORVALE_MYSQL_SOCKET is not set");                                                                   \
        const QString why_ = (fixture).open(mysql);                                                                    \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                                    \
    } while (0)
