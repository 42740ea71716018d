/*
 * Turns a semicolon-separated database string into Qt SQL connection parameters for SQLite, ODBC
 * or MySQL, and rewrites the passwords inside such a string. parse fills a Parameters, which apply
 * copies to a QSqlDatabase; serverAnswers can take the same Parameters beforehand to probe a MySQL
 * server. Sealing, masking, unmasking and the ODBC string share one rewriting helper, so they
 * agree on which keys hold a password. Nothing is remembered between calls.
 */
#include "common/DbConnection.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "platform/SecretSeal.h"

#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTcpSocket>

namespace DbConnection {

namespace {

struct Pair {
    QString key;
    QString value;
};

// Only the first equals sign of a part separates, so "PWD=a=b" gives the value "a=b". A part
// without an equals sign or with nothing before it is dropped.
QList<Pair> split(const QString& s) {
    QList<Pair> out;
    for (const QString& part : s.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0)
            continue;
        out.append(Pair{part.left(eq).trimmed(), part.mid(eq + 1).trimmed()});
    }
    return out;
}

// Compares the whole key, so callers trim it first.
bool isPasswordKey(const QString& key) {
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("Jet OLEDB:Database Password"), Qt::CaseInsensitive) == 0;
}

// Rewrites each password value of the string through fn.
QString mapPasswords(const QString& s, const std::function<QString(const QString&)>& fn) {
    // Empty parts are kept, unlike in split, so that joining gives back each semicolon, a trailing
    // one included.
    QStringList parts = s.split(u';');
    for (QString& part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0 || !isPasswordKey(part.left(eq).trimmed()))
            continue;
        // The key is copied as written, but the value loses its outer spaces: " PWD = x " becomes
        // " PWD =" followed by fn("x").
        part = part.left(eq + 1) + fn(part.mid(eq + 1).trimmed());
    }
    return parts.join(u';');
}

} // namespace

// Both out and error are written without a null check. Since out is reset first, a failed call
// leaves it at its defaults.
bool parse(int dbType, const QString& dbString, const QString& programFolder, Parameters* out, QString* error) {
    *out = Parameters{};
    const QList<Pair> pairs = split(dbString);
    // The order of the string decides, not the order of the keys asked for: "UID=a;USER=b" gives
    // "a" for USER or UID. A missing key gives an empty string.
    auto value = [&](std::initializer_list<const char*> keys) {
        for (const Pair& p : pairs)
            for (const char* k : keys)
                if (p.key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
                    return p.value;
        return QString();
    };
    QString password;
    for (const Pair& p : pairs) {
        // The first password that is not empty is the one used. This runs before the type is
        // looked at, so one that cannot be unsealed fails an SQLite string too.
        if (isPasswordKey(p.key) && !p.value.isEmpty()) {
            if (!SecretSeal::unseal(p.value, &password)) {
                *error = GetMessageText(QStringLiteral("DatabasePasswordSealed"), CommonLanguageFile);
                // The caller gets a reason even when the language lookup yields no text.
                if (error->isEmpty())
                    *error = QStringLiteral("DatabasePasswordSealed");
                return false;
            }
            break;
        }
    }
    switch (dbType) {
    case 0: {
        out->driver = QStringLiteral("QSQLITE");
        QString file = value({"Data Source"});
        file.replace(u'\\', u'/');
        if (file.isEmpty())
            file = QStringLiteral("ORVALE.db");
        // The two are joined without a separator, so programFolder has to end with one.
        if (QDir::isRelativePath(file))
            file = programFolder + file;
        out->databaseName = file;
        // A file held by another process must not hold the window: a write waits about a frame,
        // then what it meant to write waits and is retried (events kept on disk meanwhile).
        out->options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs);
        return true;
    }
    case 1:
        out->driver = QStringLiteral("QODBC");
        // ODBC gets the whole string, so the unsealed password must stand inside it; host, user
        // and password of out stay empty.
        out->databaseName = mapPasswords(dbString, [&](const QString&) { return password; });
        out->options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=30");
        return true;
    case 2: {
        out->driver = QStringLiteral("QMYSQL");
        out->host = value({"SERVER", "HOST"});
        // A missing or unreadable port becomes 0, which apply leaves to the driver and
        // serverAnswers replaces with 3306.
        out->port = value({"PORT"}).toInt();
        out->databaseName = value({"DATABASE"});
        out->user = value({"USER", "UID"});
        out->password = password;
        // A host that does not answer is told within seconds, not after half a minute of a frozen window.
        QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5")};
        const QString socket = value({"SOCKET"});
        if (!socket.isEmpty())
            options << QStringLiteral("UNIX_SOCKET=") + socket;
        out->options = options.join(u';');
        return true;
    }
    default:
        *error = QStringLiteral("unknown database type %1 (0 SQLite, 1 SQL Server, 2 MySQL)").arg(dbType);
        return false;
    }
}

// Values already sealed pass through as they are, so a second call does not seal them twice.
QString sealPasswords(const QString& dbString) {
    return mapPasswords(dbString, [](const QString& v) {
        if (v.isEmpty() || SecretSeal::isSealed(v))
            return v;
        const QString sealed = SecretSeal::seal(v);
        return sealed.isEmpty() ? v : sealed;
    });
}

// The mask has the same length for any password, and an empty one stays visibly empty.
QString masked(const QString& dbString) {
    return mapPasswords(dbString, [](const QString& v) { return v.isEmpty() ? v : QStringLiteral("****"); });
}

QString unmasked(const QString& edited, const QString& original) {
    QString kept;
    // Used only to visit the values: the rewritten string is dropped, and kept ends up with the
    // first password that is not empty.
    mapPasswords(original, [&](const QString& v) {
        if (kept.isEmpty())
            kept = v;
        return v;
    });
    // A newly typed or emptied password differs from the mask and therefore stands as edited.
    return mapPasswords(edited, [&](const QString& v) { return v == QLatin1String("****") ? kept : v; });
}

void apply(const Parameters& p, QSqlDatabase& db) {
    db.setDatabaseName(p.databaseName);
    db.setHostName(p.host);
    if (p.port > 0)
        db.setPort(p.port);
    db.setUserName(p.user);
    db.setPassword(p.password);
    db.setConnectOptions(p.options);
}

bool serverAnswers(const Parameters& p, int timeoutMs, const std::function<bool()>& waiting, QString* error) {
    // The MySQL client speaks to "localhost" (or no host) through its local socket, not TCP.
    if (p.driver != QLatin1String("QMYSQL") || p.options.contains(QLatin1String("UNIX_SOCKET=")) ||
        p.host.isEmpty() || p.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const quint16 port = quint16(p.port > 0 ? p.port : 3306);
    const QString where = p.host + u':' + QString::number(port);
    QTcpSocket probe;
    probe.connectToHost(p.host, port);
    QElapsedTimer clock;
    clock.start();
    constexpr int sliceMs = 50;
    // The server speaks first: its greeting is the sign that a database, not just a port, answers.
    while (probe.bytesAvailable() == 0) {
        // The socket passes from connecting to connected, then to having data. Falling back to
        // unconnected means the attempt failed or the server hung up without a greeting.
        const bool connected = probe.state() == QAbstractSocket::ConnectedState;
        if (!connected && probe.state() == QAbstractSocket::UnconnectedState) {
            *error = QStringLiteral("the database server %1 cannot be reached: %2").arg(where, probe.errorString());
            return false;
        }
        // One clock covers connecting and greeting: of 5000 ms, a connect that takes 3000 leaves
        // 2000 for the greeting. It is read between slices, so the limit can be overrun by a slice
        // and the time spent in waiting.
        if (clock.elapsed() >= timeoutMs) {
            *error = connected ? QStringLiteral("the database server %1 does not answer").arg(where)
                               : QStringLiteral("the database server %1 cannot be reached in time").arg(where);
            return false;
        }
        if (connected)
            probe.waitForReadyRead(sliceMs);
        else
            probe.waitForConnected(sliceMs);
        if (waiting && !waiting()) {
            *error = QStringLiteral("the connection to the database server %1 was given up").arg(where);
            return false;
        }
    }
    // The probe has served its purpose; the driver makes its own connection later.
    probe.abort();
    return true;
}

} // namespace DbConnection
