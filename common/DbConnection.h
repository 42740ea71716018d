#pragma once

#include <QString>

#include <functional>

class QSqlDatabase;

// The [Database] settings as a Qt SQL connection. DBString keeps the familiar "key=value;" form:
// DBType 0 reads "Data Source=" as the SQLite file (relative to the program folder); 1 hands the
// string to ODBC; 2 reads SERVER, PORT, DATABASE, USER/UID, PASSWORD/PWD (and SOCKET) for MySQL.
namespace DbConnection {

// How long an SQLite statement waits for a file another process holds, before it fails busy.
constexpr int SqliteBusyTimeoutMs = 20;

struct Parameters {
    QString driver;       // Qt SQL driver name
    QString databaseName; // file, ODBC string or schema
    QString host;
    int port = 0;
    QString user;
    QString password;     // plain, after unsealing
    QString options;      // driver connect options
};

// False (with the reason) for an unknown DBType or a password that cannot be unsealed.
bool parse(int dbType, const QString& dbString, const QString& programFolder, Parameters* out, QString* error);

// The string with every password value sealed; unchanged when it holds no plain password.
QString sealPasswords(const QString& dbString);

// The string with password values masked, fit for a log or a message.
QString masked(const QString& dbString);
// An edited copy of a masked string with each password left masked ("****") taken back from the
// original, so that a password is never shown and never lost by an edit of the rest.
QString unmasked(const QString& edited, const QString& original);

// Applies parameters to a connection (driver already chosen) without opening it.
void apply(const Parameters& p, QSqlDatabase& db);

// The database client's own connect blocks the program for up to its time-out. For a server
// reached over TCP this first makes sure, within timeoutMs, that something at host:port accepts
// a connection and greets, calling `waiting` between short slices so that a window stays painted
// (it returns false to give up). True when the server greets or the connection does not go over
// TCP (a local socket, another driver); false with a reason fit to show.
bool serverAnswers(const Parameters& p, int timeoutMs, const std::function<bool()>& waiting, QString* error);

} // namespace DbConnection
