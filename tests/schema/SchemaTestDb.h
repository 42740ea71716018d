#pragma once

#include "support/MySqlTestServer.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

// A fresh, empty database of one driver for one test: an SQLite file in a temporary folder, or
// a database of its own on the private MariaDB server (dropped again at the end).
class SchemaTestDb {
public:
    explicit SchemaTestDb(const QString& driver, const QString& sqliteOptions = QString()) : m_driver(driver) {
        m_connection = QStringLiteral("schema-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        if (driver == QLatin1String("sqlite")) {
            m_file = m_dir.filePath(QStringLiteral("ORVALE.db"));
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(m_file);
            db.setConnectOptions(sqliteOptions);
            m_ok = db.open();
            m_error = db.lastError().text();
            return;
        }
        if (!MySqlTestServer::createSchema(QStringLiteral("orvale_schema_"), &m_schema, &m_error))
            return;
        QSqlDatabase db = MySqlTestServer::connection(m_connection, m_schema);
        m_ok = db.open();
        m_error = db.lastError().text();
    }

    ~SchemaTestDb() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen() && !m_schema.isEmpty()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("DROP DATABASE %1").arg(m_schema));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }

    static bool mysqlAvailable() { return MySqlTestServer::available(); }

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString file() const { return m_file; }
    QString folder() const { return m_dir.path() + u'/'; }
    bool isMySql() const { return m_driver != QLatin1String("sqlite"); }
    int dbType() const { return isMySql() ? 2 : 0; }
    // A second connection to the same database.
    QSqlDatabase second(const QString& name, const QString& sqliteOptions = QString()) const {
        if (!isMySql()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_file);
            db.setConnectOptions(sqliteOptions);
            db.open();
            return db;
        }
        QSqlDatabase db = MySqlTestServer::connection(name, m_schema);
        db.open();
        return db;
    }

private:
    QString m_driver;
    QString m_connection;
    QString m_schema;
    QString m_file;
    QString m_error;
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Data rows over the drivers: SQLite always, MariaDB when the test server is there.
#define SCHEMA_DRIVER_SKIP(driver)                                                                                     \
    if (QString(driver) == QLatin1String("mariadb") && !SchemaTestDb::mysqlAvailable())                               \
    QSKIP("ORVALE_MYSQL_SOCKET is not set")

// In a test function with a "driver" data column: a fresh database t of that driver and its
// connection db, or the skip of a MariaDB row without the server.
#define OPEN_SCHEMA_TEST_DB(t, db)                                                                                     \
    QFETCH(QString, driver);                                                                                           \
    SCHEMA_DRIVER_SKIP(driver);                                                                                        \
    SchemaTestDb t(driver);                                                                                            \
    QVERIFY2(t.ok(), qPrintable(t.error()));                                                                           \
    QSqlDatabase db = t.db()
