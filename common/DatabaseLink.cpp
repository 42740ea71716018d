#include "common/DatabaseLink.h"

#include "common/SysLib.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDbLink, "orvale.common.database")

namespace {

// MySQL/MariaDB client errors of a connection that is gone or cannot be made: 2002/2003 cannot
// connect, 2006 server has gone away, 2013 lost during a query, 2055 lost at reading, 1053 server
// shutdown, 1927 connection killed, 4031 disconnected for inactivity.
bool mysqlLoss(const QString& code) {
    static const QStringList codes{QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2006"),
                                   QStringLiteral("2013"), QStringLiteral("2055"), QStringLiteral("1053"),
                                   QStringLiteral("1927"), QStringLiteral("4031")};
    return codes.contains(code.trimmed());
}

} // namespace

DatabaseLink::DatabaseLink(std::function<bool(QString*)> reopen, std::function<Flush()> flush, QObject* parent)
    : QObject(parent), m_reopen(std::move(reopen)), m_flush(std::move(flush)) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DatabaseLink::retry);
}

bool DatabaseLink::isConnectionLoss(const QSqlError& error) {
    if (isBusy(error))
        return false;
    const QString code = error.nativeErrorCode();
    // SQLite reports every failed step (a held file, a refusing trigger) as a connection error:
    // the type alone says nothing, only a connection error without a code of its own does.
    if (error.type() == QSqlError::ConnectionError && code.trimmed().isEmpty())
        return true;
    if (mysqlLoss(code))
        return true;
    // ODBC (SQL Server): SQLSTATE class 08 is a connection exception; HYT01 a connection time-out.
    const QString text = error.driverText() + u' ' + error.databaseText() + u' ' + code;
    static const QStringList states{QStringLiteral("08S01"), QStringLiteral("08001"), QStringLiteral("08003"),
                                    QStringLiteral("08004"), QStringLiteral("08007"), QStringLiteral("HYT01")};
    for (const QString& s : states)
        if (text.contains(s))
            return true;
    return false;
}

bool DatabaseLink::isBusy(const QSqlError& error) {
    // SQLite: SQLITE_BUSY (5) or SQLITE_LOCKED (6), possibly as an extended code (low byte).
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok && ((code & 0xFF) == 5 || (code & 0xFF) == 6) &&
        error.databaseText().contains(QLatin1String("lock"), Qt::CaseInsensitive))
        return true;
    // MySQL: 1205 lock wait time-out, 1213 deadlock.
    return ok && (code == 1205 || code == 1213);
}

bool DatabaseLink::noteFailure(const QSqlError& error) {
    const bool busy = isBusy(error);
    const bool loss = !busy && isConnectionLoss(error);
    if (!loss && !busy)
        return false;
    const QString text = error.text().trimmed();
    m_waiting = true;
    if (loss && m_state != State::Lost) {
        if (m_state == State::Up)
            m_since.start();
        m_state = State::Lost;
        m_reason = text;
        m_pauseMs = m_firstPauseMs;
        qCWarning(lcDbLink) << "database connection lost:" << text;
        if (!m_told) {
            m_told = true;
            emit connectionLost(text);
        }
    } else if (busy && m_state == State::Up) {
        m_since.start();
        m_state = State::Busy;
        m_reason = text;
        m_pauseMs = m_firstPauseMs;
        qCInfo(lcDbLink) << "database held by another process:" << text;
    }
    schedule();
    return true;
}

void DatabaseLink::noteWaiting() {
    m_waiting = true;
    if (m_state != State::Up || !m_retrying)
        schedule();
}

bool DatabaseLink::check(QString* error) {
    if (m_state == State::Lost) {
        if (error)
            *error = m_reason;
        return false;
    }
    if (!frmSysLib || !frmSysLib->adoConn.isOpen() ||
        frmSysLib->adoConn.driverName() == QLatin1String("QSQLITE"))
        return true; // a file does not go away under its connection
    if (m_lastCheck.isValid() && m_lastCheck.elapsed() < 1000)
        return true;
    m_lastCheck.start();
    QSqlQuery probe(frmSysLib->adoConn);
    if (probe.exec(QStringLiteral("SELECT 1")))
        return true;
    if (noteFailure(probe.lastError()) && m_state == State::Lost) {
        if (error)
            *error = m_reason;
        return false;
    }
    return true;
}

void DatabaseLink::reset() {
    m_timer->stop();
    m_state = State::Up;
    m_reason.clear();
    m_told = false;
    m_waiting = false;
    m_pauseMs = m_firstPauseMs;
    m_lastCheck.invalidate();
}

void DatabaseLink::setPauses(int firstMs, int maxMs, int busyTellMs) {
    m_firstPauseMs = firstMs;
    m_maxPauseMs = maxMs;
    m_busyTellMs = busyTellMs;
    m_pauseMs = firstMs;
}

void DatabaseLink::schedule() {
    if (!m_timer->isActive())
        m_timer->start(m_pauseMs);
}

void DatabaseLink::setUp() {
    const bool told = m_told;
    const qint64 lasted = m_since.isValid() ? m_since.elapsed() : 0;
    m_state = State::Up;
    m_reason.clear();
    m_told = false;
    m_pauseMs = m_firstPauseMs;
    if (told) {
        qCWarning(lcDbLink) << "database connection restored after" << lasted << "ms";
        emit connectionRestored();
    }
}

void DatabaseLink::retry() {
    if (m_retrying)
        return;
    m_retrying = true;
    if (m_state == State::Lost) {
        QString error;
        if (!m_reopen(&error)) {
            qCInfo(lcDbLink) << "database not reached again:" << error;
            m_pauseMs = qMin(m_pauseMs * 2, m_maxPauseMs);
            m_retrying = false;
            schedule();
            return;
        }
        m_state = State::Busy; // open again; what waits decides whether it takes rows
    }
    // Writes that fail again note their failure, which keeps the state; one that meets a lost
    // connection turns it back to lost.
    const Flush result = m_flush ? m_flush() : Flush::Done;
    m_retrying = false;
    if (result == Flush::Done) {
        m_waiting = false;
        setUp();
        return;
    }
    if (result == Flush::More) {
        m_timer->start(0); // the next slice once the window has had its turn
        return;
    }
    if (m_state == State::Busy && !m_told && m_since.isValid() && m_since.elapsed() >= m_busyTellMs) {
        m_told = true;
        qCWarning(lcDbLink) << "database held by another process for" << m_since.elapsed() << "ms:" << m_reason;
        emit databaseBusy(m_reason);
    }
    if (m_state == State::Lost || m_state == State::Busy)
        m_pauseMs = qMin(m_pauseMs * 2, m_state == State::Busy ? qMin(m_maxPauseMs, 2 * m_firstPauseMs) : m_maxPauseMs);
    schedule();
}
