#include "common/SysLib.h"

#include "common/DatabaseLink.h"
#include "common/DbConnection.h"
#include "common/Globals.h"
#include "common/InOutStore.h"
#include "common/SqlDialect.h"
#include "platform/FileGuard.h"
#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSysLib, "orvale.common")

TfrmSysLib* frmSysLib = nullptr;

TfrmSysLib::TfrmSysLib(QObject* owner) : QObject(owner) {
    tmrLoop = new QTimer(this);
    tmrLoop->setInterval(200);
    connect(tmrLoop, &QTimer::timeout, this, &TfrmSysLib::tmrLoopTimer);
    setPlayer(new QtSoundPlayer(this));
    // The write-back runs in slices of about a frame, so that a long backlog does not hold the window.
    m_link = new DatabaseLink([this](QString* error) { return ReopenConnection(error); },
                              [] { return FlushWaitingRecordsFor(16); }, this);
}

TfrmSysLib::~TfrmSysLib() {
    CloseConnection();
    if (frmSysLib == this)
        frmSysLib = nullptr;
}

void TfrmSysLib::setPlayer(SoundPlayer* player) {
    if (m_player && m_player->parent() == this && m_player != player)
        delete m_player;
    m_player = player;
    if (m_player)
        connect(m_player, &SoundPlayer::playbackEnded, this, &TfrmSysLib::mpSoundNotify);
}

QSqlQuery TfrmSysLib::adoDB() const { return QSqlQuery(adoConn); }

bool ConnectionReady(QString* error) {
    if (frmSysLib && frmSysLib->adoConn.isOpen())
        return frmSysLib->link()->check(error);
    if (error)
        *error = QStringLiteral("no database connection");
    return false;
}

bool NoteDatabaseFailure(const QSqlError& error) { return frmSysLib && frmSysLib->link()->noteFailure(error); }

bool QueryFailed(const QSqlQuery& query, QString* error) {
    // The first statement that meets a lost connection starts its reopening.
    NoteDatabaseFailure(query.lastError());
    if (error)
        *error = query.lastError().text();
    return false;
}

namespace {
// A failed commit is rolled back, with the commit's error in *why.
bool commitOrRollBack(QSqlDatabase& db, QSqlError* why) {
    if (db.commit())
        return true;
    *why = db.lastError();
    db.rollback();
    return false;
}
} // namespace

bool CommitOrRollBack(QSqlDatabase& db, QString* error) {
    QSqlError why;
    if (commitOrRollBack(db, &why))
        return true;
    if (error)
        *error = why.text();
    return false;
}

ScopedTransaction::ScopedTransaction(QSqlDatabase db, bool wanted) : m_db(std::move(db)) {
    if (!wanted)
        return;
    m_active = m_db.transaction();
    m_beginFailed = !m_active;
    if (!m_active) {
        m_error = m_db.lastError();
        if (!m_error.isValid()) // a driver that refuses without a word
            m_error =
                QSqlError(QString(), QStringLiteral("the transaction could not begin"), QSqlError::TransactionError);
    }
}

ScopedTransaction::~ScopedTransaction() {
    rollBack();
}

bool ScopedTransaction::began(QString* error) const {
    if (m_beginFailed && error)
        *error = m_error.text();
    return !m_beginFailed;
}

bool ScopedTransaction::commit(QString* error) {
    if (!m_active && !m_beginFailed)
        return true;
    m_active = false;
    if (!m_beginFailed && commitOrRollBack(m_db, &m_error))
        return true;
    if (error)
        *error = m_error.text();
    return false;
}

void ScopedTransaction::rollBack() {
    if (m_active)
        m_db.rollback();
    m_active = false;
}

namespace {
// A MySQL table held by another session would hold the window for as long as the server's lock
// waits allow (a day for a table lock): a statement gives up after a second instead, and what it
// meant to write waits and is retried.
constexpr int StatementLockWaitSeconds = 1;

bool setLockWait(QSqlDatabase& db, int seconds) {
    const QString sql = SqlDialect(db).lockWaitStatement(seconds);
    if (sql.isEmpty())
        return true;
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (NoteDatabaseFailure(q.lastError()))
        return false; // gone: told once by the link
    qCWarning(lcSysLib) << "lock waits not set:" << q.lastError().text();
    return false;
}

void boundLockWaits(QSqlDatabase& db) { setLockWait(db, StatementLockWaitSeconds); }

int g_noLockWaitDepth = 0;
bool g_noLockWaitSet = false;
} // namespace

NoLockWait::NoLockWait() {
    if (g_noLockWaitDepth++ > 0 || !frmSysLib || !frmSysLib->adoConn.isOpen() ||
        frmSysLib->link()->state() == DatabaseLink::State::Lost)
        return;
    g_noLockWaitSet =
        SqlDialect(frmSysLib->adoConn).kind() == SqlDialect::Kind::MySql && setLockWait(frmSysLib->adoConn, 0);
}

NoLockWait::~NoLockWait() {
    if (--g_noLockWaitDepth > 0 || !g_noLockWaitSet)
        return;
    g_noLockWaitSet = false;
    // A connection reopened meanwhile starts with the usual wait; one that is gone has none to set.
    if (frmSysLib && frmSysLib->adoConn.isOpen() && frmSysLib->link()->state() != DatabaseLink::State::Lost)
        boundLockWaits(frmSysLib->adoConn);
}

bool TfrmSysLib::OpenConnection(int dbType, const QString& dbString, QString* error,
                                const std::function<bool()>& waiting) {
    CloseConnection();
    DbConnection::Parameters p;
    if (!DbConnection::parse(dbType, dbString, ProgramFolder, &p, error))
        return false;
    m_link->reset();
    m_driver = p.driver;
    m_databaseFile = p.driver == QLatin1String("QSQLITE") ? p.databaseName : QString();
    m_reopen = [this, p](QString* why) {
        // A server that does not answer is given up quickly: the window waits meanwhile.
        if (!DbConnection::serverAnswers(p, 1000, {}, why))
            return false;
        adoConn.close();
        if (!adoConn.open()) {
            *why = adoConn.lastError().text();
            return false;
        }
        boundLockWaits(adoConn);
        return true;
    };
    if (!QSqlDatabase::isDriverAvailable(p.driver)) {
        *error = QStringLiteral("the database driver %1 is not installed").arg(p.driver);
        return false;
    }
    // The same time the client allows for its own connect.
    if (!DbConnection::serverAnswers(p, 5000, waiting, error))
        return false;
    adoConn = QSqlDatabase::addDatabase(p.driver, QLatin1String(ConnectionName));
    DbConnection::apply(p, adoConn);
    if (p.driver == QLatin1String("QSQLITE")) {
        // An SQLite file that does not exist would be created empty: only its folder must exist,
        // and the file itself must be readable and writable when present.
        const QFileInfo info(p.databaseName);
        if (!info.absoluteDir().exists()) {
            *error = QStringLiteral("the folder of %1 does not exist").arg(p.databaseName);
            return false;
        }
        if (info.exists() && (!info.isReadable() || !info.isWritable())) {
            *error = QStringLiteral("%1 cannot be read and written").arg(p.databaseName);
            return false;
        }
        // A new database holds card numbers and password hashes: it is made readable by its
        // owner alone, and SQLite gives its -wal, -shm and -journal files the same mode.
        if (!info.exists()) {
            // (Through a link that names a file still to be made: that file.)
            QFile created(info.isSymLink() ? info.symLinkTarget() : p.databaseName);
            if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                *error = QStringLiteral("%1 cannot be created: %2").arg(p.databaseName, created.errorString());
                return false;
            }
        }
    }
    if (!adoConn.open()) {
        *error = adoConn.lastError().text();
        return false;
    }
    if (p.driver == QLatin1String("QSQLITE")) {
        // Probe the file: a file that is not a database opens but fails here.
        QSqlQuery probe(adoConn);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            *error = probe.lastError().text();
            adoConn.close();
            return false;
        }
        probe.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        probe.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // From now on nothing else in the program opens these files.
        FileGuard::setDatabaseFile(p.databaseName);
    }
    boundLockWaits(adoConn);
    return true;
}

bool TfrmSysLib::ReopenConnection(QString* error) {
    if (!adoConn.isValid() || !m_reopen) {
        *error = QStringLiteral("no database connection");
        return false;
    }
    return m_reopen(error);
}

// Beside an SQLite database and named after it; for a server database in the program folder.
QString TfrmSysLib::recordFileBase() const {
    if (!m_databaseFile.isEmpty()) {
        const QFileInfo db(m_databaseFile);
        return db.absolutePath() + u'/' + db.completeBaseName();
    }
    return ProgramFolder + QStringLiteral("ORVALE");
}

QString TfrmSysLib::EventJournalPath() const {
    return recordFileBase() + QStringLiteral(".events");
}

QString TfrmSysLib::LogRecordPath() const {
    return recordFileBase() + QStringLiteral(".logrecords");
}

void TfrmSysLib::CloseConnection() {
    m_link->reset();
    if (!adoConn.isValid())
        return;
    adoConn.close();
    adoConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
    FileGuard::setDatabaseFile(QString());
}

// Our player never reports a stop as the end of a playback, so no wait is needed to discard
// such a notification, and no message loop runs inside the sound calls (event processing calls
// them).
void TfrmSysLib::stopPlayer() {
    if (!m_player)
        return;
    if (m_player->isPlaying())
        m_player->stop();
    if (m_player->isOpen())
        m_player->close();
}

bool TfrmSysLib::startPlayer(const QString& fileName) {
    const QString name = fileName.trimmed();
    if (name.size() <= 4 || !m_player)
        return false;
    if (!m_player->open(name))
        return false;
    m_player->play();
    return true;
}

void TfrmSysLib::mpSoundNotify() {
    SoundEnded = 1;
    if (LoopSoundActive == 1)
        tmrLoop->start();
    else
        tmrLoop->stop();
}

void TfrmSysLib::tmrLoopTimer() {
    if (SoundEnded != 1 || LoopSoundActive != 1)
        return;
    SoundEnded = 0;
    stopPlayer();
    if (!startPlayer(LoopSoundFile)) {
        // The loop file vanished: try again at the next tick instead of falling silent for good.
        SoundEnded = 1;
        qCWarning(lcSysLib) << "loop sound cannot be played:" << LoopSoundFile;
    }
}

QString ProgramSoundFile(const QString& name) {
    const QString n = name.trimmed();
    return QDir::isRelativePath(n) ? ProgramFolder + n : n;
}

void PlaySoundFile(const QString& fileName) {
    TfrmSysLib* s = frmSysLib;
    if (!s || SystemSound == 0)
        return;
    const uint8_t wasLooping = s->LoopSoundActive;
    s->LoopSoundActive = 0;
    s->tmrLoop->stop();
    s->stopPlayer();
    s->SoundEnded = 0;
    if (s->startPlayer(fileName)) {
        s->LoopSoundActive = wasLooping; // the end of the prompt resumes the loop
        return;
    }
    // A prompt that cannot be played must not silence a running alarm: resume the loop now.
    s->LoopSoundActive = wasLooping;
    if (wasLooping) {
        s->SoundEnded = 1;
        s->tmrLoop->start();
    }
}

void PlayLoopSound(const QString& fileName) {
    TfrmSysLib* s = frmSysLib;
    if (!s)
        return;
    s->SoundEnded = 0;
    s->LoopSoundActive = 0;
    s->tmrLoop->stop();
    s->stopPlayer();
    s->LoopSoundFile = fileName;
    if (s->startPlayer(fileName)) {
        s->tmrLoop->start();
        s->SoundEnded = 0;
        s->LoopSoundActive = 1;
    }
}

void StopSound() {
    TfrmSysLib* s = frmSysLib;
    if (!s)
        return;
    s->LoopSoundActive = 0;
    s->tmrLoop->stop();
    s->stopPlayer();
}

void PlayOpenSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Open.wav")); }
void PlayCloseSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Close.wav")); }
void PlayClickSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Click.wav")); }
void PlayQuestionSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Question.wav")); }
void PlayErrorSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Error.wav")); }
void PlayOkSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Ok.wav")); }
void PlayStartSound() { PlaySoundFile(ProgramFolder + QStringLiteral("Start.wav")); }

void Delay(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QThread::msleep(1);
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } catch (...) {
            // Nothing that runs inside the wait may end it.
        }
    } while (timer.elapsed() < ms);
}

QDateTime DayStart(const QDateTime& value) { return QDateTime(value.date(), QTime(0, 0)); }

QDateTime DayEndBound(const QDateTime& value) {
    // 23:59:59.999 less 0.0001 day (8640 ms) is 23:59:51.359.
    return QDateTime(value.date(), QTime(23, 59, 59, 999)).addMSecs(-8640);
}

namespace {

QVariant bindDate(const QSqlQuery& query, const QDateTime& value) {
    return SqlDialect(query.driver()).dateTimeValue(value);
}

bool prepareAndRun(QSqlQuery& query, const QString& sql, const QList<QPair<QString, QVariant>>& params) {
    query.finish();
    if (!query.prepare(sql))
        return false;
    for (const auto& p : params)
        query.bindValue(u':' + p.first, p.second);
    return query.exec();
}

int fieldIndex(const QSqlQuery& query, const QString& field) { return query.record().indexOf(field); }

// Walks the rows from the first; stops on the first that matches. When none does, the query is
// left on the row it was on.
template <typename Match>
bool locate(QSqlQuery& query, Match match) {
    if (!query.isActive())
        return false;
    const int at = query.at();
    if (query.first()) {
        do {
            if (match())
                return true;
        } while (query.next());
    }
    if (at >= 0)
        query.seek(at);
    else if (at == QSql::BeforeFirstRow)
        query.seek(-1); // before the first row again
    else if (query.last())
        query.next(); // past the end again
    return false;
}

} // namespace

bool OpenQueryByDateRange(QSqlQuery& query, const QString& sql, const QDateTime& from, const QDateTime& to) {
    return prepareAndRun(query, sql,
                         {{QStringLiteral("date1"), bindDate(query, DayStart(from))},
                          {QStringLiteral("date2"), bindDate(query, DayEndBound(to))}});
}

bool OpenQueryFromDate(QSqlQuery& query, const QString& sql, const QDateTime& day) {
    return prepareAndRun(query, sql, {{QStringLiteral("date1"), bindDate(query, DayStart(day))}});
}

bool DeleteBeforeDate(QSqlQuery& query, const QString& table, const QString& dateField, const QDateTime& day) {
    return prepareAndRun(query, QStringLiteral("Delete From ") + table + QStringLiteral(" Where ") + dateField +
                                    QStringLiteral(" < :date1"),
                         {{QStringLiteral("date1"), bindDate(query, DayEndBound(day))}});
}

bool DeleteBetweenDates(QSqlQuery& query, const QString& table, const QString& dateField, const QDateTime& from,
                        const QDateTime& to) {
    return prepareAndRun(query, QStringLiteral("Delete From ") + table + QStringLiteral(" Where ") + dateField +
                                    QStringLiteral(" Between :date1 and :date2"),
                         {{QStringLiteral("date1"), bindDate(query, DayStart(from))},
                          {QStringLiteral("date2"), bindDate(query, DayEndBound(to))}});
}

bool OpenQuery(QSqlQuery& query, const QString& sql) {
    query.finish();
    return query.exec(sql);
}

bool OpenTableOrdered(QSqlQuery& query, const QString& table, const QString& orderField) {
    query.finish();
    return query.exec(QStringLiteral("Select * From ") + table + QStringLiteral(" Order By ") + orderField);
}

bool LocateString(QSqlQuery& query, const QString& field, const QString& value) {
    const int i = fieldIndex(query, field);
    if (i < 0)
        return false;
    return locate(query, [&] { return query.value(i).toString().compare(value, Qt::CaseInsensitive) == 0; });
}

bool LocateInt(QSqlQuery& query, const QString& field, int value) {
    const int i = fieldIndex(query, field);
    if (i < 0)
        return false;
    return locate(query, [&] {
        bool ok = false;
        const int v = query.value(i).toInt(&ok);
        return ok && v == value;
    });
}

bool LocateTwoFields(QSqlQuery& query, const QString& field1, const QString& value1, const QString& field2,
                     int value2) {
    const int i = fieldIndex(query, field1);
    const int j = fieldIndex(query, field2);
    if (i < 0 || j < 0)
        return false;
    return locate(query, [&] {
        bool ok = false;
        const int v = query.value(j).toInt(&ok);
        return query.value(i).toString() == value1 && ok && v == value2;
    });
}

QString StringBefore(const QString& s, const QString& separator) {
    const qsizetype p = s.indexOf(separator);
    return p >= 0 ? s.left(p) : s;
}

int StrToIntOrZero(const QString& s) {
    const QString t = s.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : 0;
}
