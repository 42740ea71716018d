#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QSqlError;
class QTimer;

// Watches the one connection: a statement that failed because the server went away (or the
// socket dropped) marks the connection lost, one that met a database held by another process
// marks it busy, and a record the database would not take while it answers (a full disk, a
// read-only or damaged file) marks it refusing. In each case what could not be written waits,
// and the connection is reopened (or the writes retried) after a pause that grows from 1 s (up
// to 30 s for a lost connection), until the database takes the records again; then the waiting
// writes go in, in order. The log has a line when a condition begins and when it ends, none per
// retry.
class DatabaseLink : public QObject {
    Q_OBJECT
public:
    enum class State { Up, Lost, Busy, Refused };
    // What a refusal says of the database, so that the operator is told the condition by name.
    enum class Refusal { Full, ReadOnly, Damaged, Other };
    Q_ENUM(Refusal)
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
    static Refusal refusalOf(const QSqlError& error, const QString& driver);

    // A statement failed with this error: true when it is a loss or a busy database, which the
    // link now retries (the caller keeps what it wrote for later).
    bool noteFailure(const QSqlError& error);
    // A record's write failed while the connection answers, neither for a lost connection nor
    // for a lock: the records wait, the operator is told at once, and the writes are retried.
    void noteRefusal(const QSqlError& error);
    // A record went in while a refusal lasted: what still waits is tried again now.
    void noteTaken();
    // Something waits to be written: the retries run until it is (at once while the database
    // takes rows, so that a backlog goes in while the station runs).
    void noteWaiting();
    // The cheap check before use on a server connection (not more than once a second); false
    // while the connection is lost.
    bool check(QString* error);
    void reset(); // a new connection: up, nothing scheduled

    // Pauses between retries, and how long a busy database lasts before it is told (tests).
    void setPauses(int firstMs, int maxMs, int busyTellMs);
    int nextPauseMs() const { return m_pauseMs; }
    // Retries run so far (tests: a sign that the link tried again).
    int retryCount() const { return m_retries; }

signals:
    // Told once per outage, and again when its condition changes while it lasts.
    void connectionLost(const QString& reason);
    void databaseBusy(const QString& reason);
    void databaseRefused(DatabaseLink::Refusal refusal, const QString& reason);
    void connectionRestored();

private:
    void schedule();
    void retry();
    void setUp();
    void enter(State state, const QString& reason, Refusal refusal = Refusal::Other);
    void logCondition();
    void tell();
    bool told() const { return m_toldState != State::Up; }

    std::function<bool(QString*)> m_reopen;
    std::function<Flush()> m_flush;
    QTimer* m_timer = nullptr;
    State m_state = State::Up;
    State m_logged = State::Up;    // the condition whose beginning the log has
    State m_toldState = State::Up; // the condition the operator was told of; Up: none
    Refusal m_refusal = Refusal::Other;
    QString m_reason;
    bool m_waiting = false;
    bool m_retrying = false;
    int m_firstPauseMs = 1000;
    int m_maxPauseMs = 30000;
    int m_busyTellMs = 5000;
    int m_pauseMs = 1000;
    int m_retries = 0;
    QElapsedTimer m_since;     // start of the outage
    QElapsedTimer m_lastCheck; // last cheap check
};
