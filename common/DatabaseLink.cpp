#include "common/DatabaseLink.h"

#include "common/SysLib.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

// Debug lines (each retry's outcome) only when asked for: a condition that lasts a day must not
// fill the log.
Q_LOGGING_CATEGORY(lcDbLink, "orvale.common.database", QtInfoMsg)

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

DatabaseLink::Refusal DatabaseLink::refusalOf(const QSqlError& error, const QString& driver) {
    bool ok = false;
    const int code = error.nativeErrorCode().trimmed().toInt(&ok);
    if (!ok)
        return Refusal::Other;
    if (driver == QLatin1String("QSQLITE")) {
        // The primary code is the low byte: 13 full; 8 read-only, 23 not authorised; 11 corrupt,
        // 26 not a database.
        switch (code & 0xFF) {
        case 13:
            return Refusal::Full;
        case 8:
        case 23:
            return Refusal::ReadOnly;
        case 11:
        case 26:
            return Refusal::Damaged;
        default:
            return Refusal::Other;
        }
    }
    // MySQL: 1114 table full, 1021 disk full; 1290 and 1792 read-only server or transaction, 1036
    // read-only table, 1142 no right to insert; 1034, 1194, 1195 and 1712 damaged tables or
    // indexes. SQL Server: 1105 and 9002 full, 3906 read-only, 823 and 824 damaged pages.
    static const QList<int> full{1114, 1021, 1105, 9002}, readOnly{1290, 1792, 1036, 1142, 3906},
        damaged{1034, 1194, 1195, 1712, 823, 824};
    if (full.contains(code))
        return Refusal::Full;
    if (readOnly.contains(code))
        return Refusal::ReadOnly;
    return damaged.contains(code) ? Refusal::Damaged : Refusal::Other;
}

bool DatabaseLink::noteFailure(const QSqlError& error) {
    const bool busy = isBusy(error);
    const bool loss = !busy && isConnectionLoss(error);
    if (!loss && !busy)
        return false;
    m_waiting = true;
    if (loss && m_state != State::Lost)
        enter(State::Lost, error.text().trimmed());
    else if (busy && (m_state == State::Up || m_state == State::Refused))
        enter(State::Busy, error.text().trimmed());
    schedule();
    return true;
}

void DatabaseLink::noteRefusal(const QSqlError& error) {
    m_waiting = true;
    // While the connection is lost nothing is written; a refusal that follows another keeps the
    // first one's words.
    if (m_state != State::Lost && m_state != State::Refused)
        enter(State::Refused, error.text().trimmed(),
              refusalOf(error, frmSysLib ? frmSysLib->adoConn.driverName() : QString()));
    schedule();
}

void DatabaseLink::noteTaken() {
    if (m_state != State::Refused || m_retrying)
        return;
    m_timer->stop();
    m_timer->start(0);
}

void DatabaseLink::noteWaiting() {
    m_waiting = true;
    if (m_state != State::Up) {
        schedule();
        return;
    }
    // Nothing keeps the database from taking them: a slice at a time, from the next turn of the
    // message loop.
    if (!m_retrying && !m_timer->isActive())
        m_timer->start(0);
}

void DatabaseLink::enter(State state, const QString& reason, Refusal refusal) {
    if (m_state == State::Up)
        m_since.start();
    m_state = state;
    m_reason = reason;
    m_refusal = refusal;
    m_pauseMs = m_firstPauseMs;
    logCondition();
    // A held database is told once the hold has lasted (a short one is no news); once anything
    // has been told, the notice follows the condition at once.
    if (state != State::Busy || told())
        tell();
}

void DatabaseLink::logCondition() {
    if (m_state == m_logged)
        return;
    m_logged = m_state;
    switch (m_state) {
    case State::Lost:
        qCWarning(lcDbLink) << "database connection lost:" << m_reason;
        break;
    case State::Busy:
        qCInfo(lcDbLink) << "database held by another process:" << m_reason;
        break;
    case State::Refused:
        qCWarning(lcDbLink) << "database takes no records, they wait:" << m_reason;
        break;
    case State::Up:
        break;
    }
}

void DatabaseLink::tell() {
    if (m_toldState == m_state)
        return;
    m_toldState = m_state;
    switch (m_state) {
    case State::Lost:
        emit connectionLost(m_reason);
        break;
    case State::Busy:
        emit databaseBusy(m_reason);
        break;
    case State::Refused:
        emit databaseRefused(m_refusal, m_reason);
        break;
    case State::Up:
        break;
    }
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
    m_logged = State::Up;
    m_toldState = State::Up;
    m_reason.clear();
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
    const bool wasTold = told();
    const qint64 lasted = m_since.isValid() ? m_since.elapsed() : 0;
    switch (m_logged) {
    case State::Lost:
        qCWarning(lcDbLink) << "database connection restored after" << lasted << "ms";
        break;
    case State::Busy:
        qCInfo(lcDbLink) << "database free again after" << lasted << "ms";
        break;
    case State::Refused:
        qCWarning(lcDbLink) << "database takes records again after" << lasted << "ms";
        break;
    case State::Up:
        break;
    }
    m_state = State::Up;
    m_logged = State::Up;
    m_toldState = State::Up;
    m_reason.clear();
    m_pauseMs = m_firstPauseMs;
    if (wasTold)
        emit connectionRestored();
}

void DatabaseLink::retry() {
    if (m_retrying)
        return;
    m_retrying = true;
    ++m_retries;
    if (m_state == State::Lost) {
        QString error;
        if (!m_reopen(&error)) {
            // Each try is no news: the loss was logged when it began.
            qCDebug(lcDbLink) << "database not reached again:" << error;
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
    if (m_state == State::Busy) {
        // Held after all (also right after a reopening): said once it lasts, or at once when a
        // loss was told before.
        logCondition();
        if (told() || (m_since.isValid() && m_since.elapsed() >= m_busyTellMs))
            tell();
    }
    if (m_state != State::Up)
        m_pauseMs = qMin(m_pauseMs * 2, m_state == State::Lost ? m_maxPauseMs : qMin(m_maxPauseMs, 2 * m_firstPauseMs));
    schedule();
}
