#pragma once

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;
class SoundPlayer;
class DatabaseLink;

// The common services: the one database connection of the program, the sound prompts with the
// looping alarm sound, and the shared query helpers. One hidden instance for the run.
class TfrmSysLib : public QObject {
    Q_OBJECT
public:
    explicit TfrmSysLib(QObject* owner = nullptr);
    ~TfrmSysLib() override;

    // The connection everything uses, and a fresh work query on it.
    QSqlDatabase adoConn;
    QSqlQuery adoDB() const;

    // Opens adoConn from DBType and DBString; false with a message safe to show (no password).
    // `waiting` is called while a network server is awaited (false gives up), so that a window
    // can stay painted and answer.
    bool OpenConnection(int dbType, const QString& dbString, QString* error,
                        const std::function<bool()>& waiting = {});
    void CloseConnection();
    // Closes and opens adoConn again with the settings of the last OpenConnection (after the
    // server went away); false with the reason.
    bool ReopenConnection(QString* error);
    // Watches adoConn: lost connections are reopened, busy databases retried.
    DatabaseLink* link() const { return m_link; }
    // The file beside the database that keeps acknowledged events until they are stored, and the
    // one beside it that keeps log records waiting for the database.
    QString EventJournalPath() const;
    QString LogRecordPath() const;

    // The player behind the prompts; tests put a recording one in.
    void setPlayer(SoundPlayer* player);
    SoundPlayer* mpSound() const { return m_player; }
    QTimer* tmrLoop = nullptr;

    uint8_t LoopSoundActive = 0;
    uint8_t SoundEnded = 0;
    QString LoopSoundFile;

    void mpSoundNotify();
    void tmrLoopTimer();

    static constexpr const char* ConnectionName = "adoConn";

private:
    friend void PlaySoundFile(const QString&);
    friend void PlayLoopSound(const QString&);
    friend void StopSound();
    void stopPlayer();
    bool startPlayer(const QString& fileName);
    QString recordFileBase() const;

    SoundPlayer* m_player = nullptr;
    DatabaseLink* m_link = nullptr;
    QString m_driver;
    QString m_databaseFile; // SQLite only
    std::function<bool(QString*)> m_reopen;
};

extern TfrmSysLib* frmSysLib;

// Whole-day bounds: the start of a day, and its end bound (23:59:59.999 less 0.0001 day).
QDateTime DayStart(const QDateTime& value);
QDateTime DayEndBound(const QDateTime& value);

// Query helpers. Table and field names are the program's own; values go in as parameters.
// Each returns false with the query's error when the statement fails.
bool OpenQueryByDateRange(QSqlQuery& query, const QString& sql, const QDateTime& from, const QDateTime& to);
bool OpenQueryFromDate(QSqlQuery& query, const QString& sql, const QDateTime& day);
bool DeleteBeforeDate(QSqlQuery& query, const QString& table, const QString& dateField, const QDateTime& day);
bool DeleteBetweenDates(QSqlQuery& query, const QString& table, const QString& dateField, const QDateTime& from,
                        const QDateTime& to);
bool OpenQuery(QSqlQuery& query, const QString& sql);
// Whether the common connection exists, is open and has not been lost (a cheap check on a
// server connection); false with the reason in *error otherwise.
bool ConnectionReady(QString* error);
// A statement on the common connection failed: true when the connection was lost or the
// database is held by another process (the link then retries), so that the caller can keep what
// it meant to write for later.
bool NoteDatabaseFailure(const QSqlError& error);
// While one lives, statements on the common connection wait for no lock another session holds
// (on MySQL): the event writes, whose rows wait on disk and are retried, fail at once instead of
// holding the window for the usual wait. Nests; the usual wait comes back with the outermost.
class NoLockWait {
public:
    NoLockWait();
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;
};
// Puts the query's error into *error and returns false: `return q.exec() || QueryFailed(q, error);`
bool QueryFailed(const QSqlQuery& query, QString* error);
// Commits the open transaction; when that fails it is rolled back and false returned with the
// database's text in *error.
bool CommitOrRollBack(QSqlDatabase& db, QString* error);

// One transaction for a scope: begun here, rolled back when the scope is left without commit(), so
// that no early return leaves it open. A transaction that was asked for and could not begin fails
// commit() as a failed commit does: what ran without it may be half done.
class ScopedTransaction {
public:
    // wanted false begins none (DDL on a database whose DDL is not transactional).
    explicit ScopedTransaction(QSqlDatabase db, bool wanted = true);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    bool active() const { return m_active; }
    // False with the begin's error in *error when one was asked for and could not begin: tested
    // before the first write, so that nothing runs outside it.
    bool began(QString* error = nullptr) const;
    // The database's error of a begin or commit that failed.
    const QSqlError& error() const { return m_error; }
    QString errorText() const { return m_error.text(); }
    // CommitOrRollBack; false with the begin's error when it could not begin; true at once when
    // none was asked for.
    bool commit(QString* error = nullptr);
    void rollBack();

private:
    QSqlDatabase m_db;
    bool m_active = false;
    bool m_beginFailed = false;
    QSqlError m_error;
};
bool OpenTableOrdered(QSqlQuery& query, const QString& table, const QString& orderField);

// Row locating on a scrollable query; the query is left on the found row.
bool LocateString(QSqlQuery& query, const QString& field, const QString& value);
bool LocateInt(QSqlQuery& query, const QString& field, int value);
bool LocateTwoFields(QSqlQuery& query, const QString& field1, const QString& value1, const QString& field2,
                     int value2);

QString StringBefore(const QString& s, const QString& separator);
int StrToIntOrZero(const QString& s);

// A sound named in a table is a file of the program folder unless its name says otherwise.
QString ProgramSoundFile(const QString& name);

// Sound prompts (nothing at all while SystemSound is off) and the looping alarm sound.
void PlaySoundFile(const QString& fileName);
void PlayLoopSound(const QString& fileName);
void StopSound();
void PlayOpenSound();
void PlayCloseSound();
void PlayClickSound();
void PlayQuestionSound();
void PlayErrorSound();
void PlayOkSound();
void PlayStartSound();

// Waits ms milliseconds (at least one pass) while window messages go on being processed.
void Delay(int ms);
