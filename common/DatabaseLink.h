#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QSqlError;
class QTimer;

// Watches the one connection: a statement that failed because the server went away (or the
// socket dropped) marks the connection lost, one that met a database held by another process
// marks it busy. Either way what could not be written waits, and the connection is reopened (or
// the writes retried) after a pause that grows from 1 s up to 30 s, until the database answers
// again; then the waiting writes go in, in order.
class DatabaseLink : public QObject {
    Q_OBJECT
public:
    enum class State { Up, Lost, Busy };
    // What one write-back pass achieved: all written, a slice written with more to come (the
    // window gets its turn between slices), or stopped by a failure.
    enum class Flush { Done, More, Failed };

    // reopen closes and opens the connection again, false with the reason; flush writes (a slice
    // of) what waits.
    DatabaseLink(std::function<bool(QString*)> reopen, std::function<Flush()> flush, QObject* parent = nullptr);

    State state() const { return m_state; }
    QString reason() const { return m_reason; }

    // Whether the error says the connection is gone, or the database is held by another process.
    static bool isConnectionLoss(const QSqlError& error);
    static bool isBusy(const QSqlError& error);

    // A statement failed with this error: true when it is a loss or a busy database, which the
    // link now retries (the caller keeps what it wrote for later).
    bool noteFailure(const QSqlError& error);
    // Something waits to be written: the retries run until it is.
    void noteWaiting();
    // The cheap check before use on a server connection (not more than once a second); false
    // while the connection is lost.
    bool check(QString* error);
    void reset(); // a new connection: up, nothing scheduled

    // Pauses between retries, and how long a busy database lasts before it is told (tests).
    void setPauses(int firstMs, int maxMs, int busyTellMs);
    int nextPauseMs() const { return m_pauseMs; }

signals:
    // Told once per outage.
    void connectionLost(const QString& reason);
    void databaseBusy(const QString& reason);
    void connectionRestored();

private:
    void schedule();
    void retry();
    void setUp();

    std::function<bool(QString*)> m_reopen;
    std::function<Flush()> m_flush;
    QTimer* m_timer = nullptr;
    State m_state = State::Up;
    QString m_reason;
    bool m_told = false;
    bool m_waiting = false;
    bool m_retrying = false;
    int m_firstPauseMs = 1000;
    int m_maxPauseMs = 30000;
    int m_busyTellMs = 5000;
    int m_pauseMs = 1000;
    QElapsedTimer m_since;     // start of the outage
    QElapsedTimer m_lastCheck; // last cheap check
};
