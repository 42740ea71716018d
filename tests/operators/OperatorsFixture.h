/*
 * Builds a throwaway program folder with a SQLite database, so that operator code can run without
 * touching a real installation. open() points the global paths, settings and key folder at the new
 * folder, resets the operator globals and then connects and creates the schema. The static helpers
 * work on the global frmSysLib connection and are usable only between open() and close().
 */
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
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A program folder of its own (language files, settings file, key folder) and a fresh SQLite
// database made by the real schema check.
class OperatorsDatabase {
public:
    // Null before open() and after close(); writeIni() dereferences it and so needs an open
    // fixture.
    std::unique_ptr<QTemporaryDir> dir;

    // Empty when ready; otherwise why not (skip: the schema is not there yet).
    QString open(bool* skip) {
        *skip = false;
        dir = std::make_unique<QTemporaryDir>();
        const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language");
        QDir().mkpath(dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(source).entryList(QDir::Files))
            QFile::copy(source + u'/' + f, dir->filePath(QStringLiteral("Language/")) + f);
        Paths::setProgramFolderForTests(dir->path());
        SecretSeal::setKeyFolderForTests(dir->filePath(QStringLiteral("key")));
        Settings::SetPathValues(dir->path());
        // Written before the language files are set and the connection is opened, so both start
        // from known settings.
        writeIni("");
        Settings::SetLanguageFiles(QStringLiteral("ENG"));
        // These globals outlive a single test, so an operator left logged in would carry over into
        // the next one.
        SystemSound = 0;
        CurrentUserNo = 0;
        CurrentUserId.clear();
        CurrentUserName.clear();
        DBType = 0;
        // Owned through the global pointer and deleted by close(), also when one of the returns
        // below reports an error.
        frmSysLib = new TfrmSysLib(nullptr);
        QString error;
        if (!frmSysLib->OpenConnection(0, QStringLiteral("Data Source=") + dir->filePath(QStringLiteral("ORVALE.db")),
                                       &error))
            return error;
        if (!CheckDatabase(&error))
            return error;
        QSqlQuery q = frmSysLib->adoDB();
        // The condition matches no row: the query only shows whether the table and its UserNo
        // column exist.
        if (!q.exec(QStringLiteral("SELECT UserNo FROM SystemUser WHERE 1=2"))) {
            *skip = true;
            return QStringLiteral("the schema check does not create the operator tables yet");
        }
        return {};
    }

    // The connection's owner goes first, then the folder that holds the database file.
    void close() {
        delete frmSysLib;
        frmSysLib = nullptr;
        dir.reset();
    }

    // The content follows the [System] lines, so a plain "AutoLogin=1\n" lands in that section.
    // Each call replaces the whole file.
    void writeIni(const QByteArray& content) {
        QFile f(dir->filePath(QStringLiteral("ORVALE.ini")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[System]\nSystemSound=0\nfirstflag=0\n" + content);
        f.close();
        IniFile::clearCache();
    }

    // The "<absent>" default tells a missing key from one with an empty value.
    static QString ini(const QString& key) {
        IniFile::clearCache();
        return IniFile(IniFileName).readString(QStringLiteral("System"), key, QStringLiteral("<absent>"));
    }

    static bool exec(const QString& sql) {
        QSqlQuery q = frmSysLib->adoDB();
        return q.exec(sql);
    }

    // -1 means that the query failed or gave no row, which keeps it apart from a real count of 0.
    static int count(const QString& sql) {
        QSqlQuery q = frmSysLib->adoDB();
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toInt();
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

// A macro and not a function, because QSKIP and QVERIFY2 return from the function they stand in.
// The skip is tested first, since open() also returns a text in that case.
#define OPEN_OPERATORS_DB(db)                                                                                          \
    do {                                                                                                               \
        bool skip_ = false;                                                                                            \
        const QString why_ = (db).open(&skip_);                                                                        \
        if (skip_)                                                                                                     \
            QSKIP(qPrintable(why_));                                                                                   \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                                    \
    } while (0)
