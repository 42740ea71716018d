#include "platform/FileGuard.h"

#include "platform/SecretSeal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <sys/stat.h>

namespace {

QMutex g_mutex;
QString g_database;
QString g_settings;
QString g_eventJournal;
QString g_logRecords;

// A path with links resolved; for a file that does not exist (yet), its folder resolved and its
// name kept, so that a journal file that comes and goes is still recognised.
QString resolved(const QString& path) {
    if (path.trimmed().isEmpty())
        return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName());
}

QString absoluteOrEmpty(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Identity identityOf(const QString& path) {
    struct stat st {};
    Identity id;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

// Whether two names reach one file: the same device and inode when the file exists (links, hard
// links and any spelling of the path), else the same resolved path.
bool sameFile(const QString& a, const Identity& ia, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const Identity ib = identityOf(b);
    if (ia.exists && ib.exists)
        return ia.dev == ib.dev && ia.ino == ib.ino;
    return resolved(a) == resolved(b);
}

QStringList ownedFiles() {
    QStringList files;
    {
        QMutexLocker lock(&g_mutex);
        if (!g_database.isEmpty())
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                files << g_database + QLatin1String(suffix);
        for (const QString& file : {g_eventJournal, g_logRecords})
            if (!file.isEmpty())
                files << file;
    }
    files << SecretSeal::keyFilePath();
    return files;
}

} // namespace

namespace FileGuard {

void setDatabaseFile(const QString& path) {
    QMutexLocker lock(&g_mutex);
    g_database = absoluteOrEmpty(path);
}

QString databaseFile() {
    QMutexLocker lock(&g_mutex);
    return g_database;
}

void setSettingsFile(const QString& path) {
    QMutexLocker lock(&g_mutex);
    g_settings = path;
}

void setEventJournalFile(const QString& path) {
    QMutexLocker lock(&g_mutex);
    g_eventJournal = absoluteOrEmpty(path);
}

void setLogRecordFile(const QString& path) {
    QMutexLocker lock(&g_mutex);
    g_logRecords = absoluteOrEmpty(path);
}

QString ownedFile(const QString& path) {
    if (path.trimmed().isEmpty())
        return {};
    const Identity id = identityOf(path);
    for (const QString& f : ownedFiles())
        if (sameFile(path, id, f))
            return f;
    return {};
}

QString writeRefusal(const QString& path) {
    if (const QString owned = ownedFile(path); !owned.isEmpty())
        return owned;
    QString settings;
    {
        QMutexLocker lock(&g_mutex);
        settings = g_settings;
    }
    return sameFile(path, identityOf(path), settings) ? settings : QString();
}

qint64 sizeLimit(Kind kind) {
    constexpr qint64 MiB = 1024 * 1024;
    switch (kind) {
    case Kind::CardFile: return 4 * MiB;       // 2000 entries of at most 99 characters, and room
    case Kind::Settings: return 4 * MiB;       // a few dozen keys; as every profile file
    case Kind::Language: return 4 * MiB;       // every form's texts
    case Kind::ReportTemplate: return 8 * MiB; // bands and objects as XML
    }
    return 0;
}

bool withinSize(const QString& path, Kind kind) {
    const QFileInfo info(path);
    return !info.exists() || info.size() <= sizeLimit(kind);
}

} // namespace FileGuard
