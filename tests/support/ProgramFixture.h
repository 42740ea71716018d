#pragma once

#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

// A program folder of its own (language files, settings file, key folder) with the common
// services and a fresh database made by the real schema check: an SQLite file, or a database of
// its own on the private MariaDB server (dropped at the end).
class ProgramFixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    QString mysqlSchema;

    static bool mysqlAvailable() { return !qEnvironmentVariableIsEmpty("ORVALE_MYSQL_SOCKET"); }

    // Empty when ready; otherwise why not.
    QString open(bool mysql = false, const QByteArray& ini = QByteArray()) {
        dir = std::make_unique<QTemporaryDir>();
        const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language");
        QDir().mkpath(dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(source).entryList(QDir::Files))
            QFile::copy(source + u'/' + f, dir->filePath(QStringLiteral("Language/")) + f);
        Paths::setProgramFolderForTests(dir->path());
        SecretSeal::setKeyFolderForTests(dir->filePath(QStringLiteral("key")));
        Settings::SetPathValues(dir->path());
        QFile f(IniFileName);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[System]\nSystemSound=0\nfirstflag=0\n" + ini);
        f.close();
        IniFile::clearCache();
        Settings::ReadSystemSettings();
        Settings::ReadExportSettings();
        Settings::SetLanguageFiles(QStringLiteral("ENG"));
        SystemSound = 0;
        CurrentUserNo = 0;
        frmSysLib = new TfrmSysLib(nullptr);
        QString error;
        QString dbString = QStringLiteral("Data Source=") + dir->filePath(QStringLiteral("ORVALE.db"));
        DBType = 0;
        if (mysql) {
            if (!createMySqlSchema(&error))
                return error;
            DBType = 2;
            dbString = QStringLiteral("SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;PASSWORD=%4")
                           .arg(qEnvironmentVariable("ORVALE_MYSQL_SOCKET"), mysqlSchema,
                                qEnvironmentVariable("ORVALE_MYSQL_USER"), qEnvironmentVariable("ORVALE_MYSQL_PASSWORD"));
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

private:
    bool createMySqlSchema(QString* error) {
        mysqlSchema = QStringLiteral("orvale_t_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const QString name = QStringLiteral("fixture-admin-") + mysqlSchema;
        bool ok = false;
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            admin.setUserName(qEnvironmentVariable("ORVALE_MYSQL_USER"));
            admin.setPassword(qEnvironmentVariable("ORVALE_MYSQL_PASSWORD"));
            admin.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + qEnvironmentVariable("ORVALE_MYSQL_SOCKET"));
            if (admin.open()) {
                QSqlQuery q(admin);
                ok = q.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(mysqlSchema));
            }
            if (!ok)
                *error = QStringLiteral("cannot create a MariaDB database for the test");
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
};
