#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

// The private MariaDB server of the test run (ORVALE_MYSQL_SOCKET and friends): connections to
// it, and a database of its own per test so that tests may run side by side.
namespace MySqlTestServer {

inline bool available() { return !qEnvironmentVariableIsEmpty("ORVALE_MYSQL_SOCKET"); }

inline QString socket() { return qEnvironmentVariable("ORVALE_MYSQL_SOCKET"); }
inline QString user() { return qEnvironmentVariable("ORVALE_MYSQL_USER", QStringLiteral("orvale")); }
inline QString password() { return qEnvironmentVariable("ORVALE_MYSQL_PASSWORD"); }

// A QMYSQL connection (not yet open) on the server's socket; an empty schema names none.
inline QSqlDatabase connection(const QString& name, const QString& schema) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setUserName(user());
    db.setPassword(password());
    db.setDatabaseName(schema);
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket());
    return db;
}

// Creates an empty database named prefix + a random suffix; its name goes to *schema.
inline bool createSchema(const QString& prefix, QString* schema, QString* error) {
    *schema = prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString name = QStringLiteral("test-admin-") + *schema;
    bool ok = false;
    {
        QSqlDatabase admin = connection(name, QString());
        if (!admin.open()) {
            *error = admin.lastError().text();
        } else {
            QSqlQuery q(admin);
            ok = q.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(*schema));
            if (!ok)
                *error = q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        schema->clear();
    return ok;
}

} // namespace MySqlTestServer
