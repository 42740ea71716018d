#include "platform/SingleInstance.h"

#include "platform/HeldFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "orvale.platform.instance")

SingleInstance::SingleInstance(const QString& title, const QString& programFolder) : m_folder(programFolder) {
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_name = QStringLiteral("orvale-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance() {
    if (m_folderFd >= 0)
        ::close(m_folderFd); // drops the lock; the file stays (removing it would race a starting copy)
}

bool SingleInstance::acquire() {
    m_refusal = Refusal::None;
    m_reason.clear();
    // The folder first: a refused copy must not touch the desktop check's server of the one running.
    if (!m_folder.isEmpty() && !lockFolder())
        return false;
    if (!lockDesktop()) {
        m_refusal = Refusal::Running;
        m_reason = QStringLiteral("another copy runs on this desktop");
        return false;
    }
    return true;
}

bool SingleInstance::lockFolder() {
    const QString path = QDir(m_folder).filePath(folderLockName());
    const QByteArray native = QFile::encodeName(path);
    const auto refuse = [&](Refusal r, const QString& why) {
        m_refusal = r;
        m_reason = why;
        qCWarning(lcInstance).noquote() << "start refused:" << why;
        return false;
    };
    // Held as the station's other files are (never through a link, never blocking on a fifo put
    // there). Nothing is written to it: the lock is all it is for.
    const HeldFile::Opened held = HeldFile::open(native, O_RDONLY | O_CREAT);
    const QString why = held.reason();
    switch (held.fault) {
    case HeldFile::Fault::None:
        break;
    case HeldFile::Fault::Open: {
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 && errno == ENOENT) {
            // A folder this account cannot write: nothing can be kept in it, and no station of
            // another account can lock it either. The desktop check still holds.
            qCWarning(lcInstance).noquote()
                << path << "cannot be created:" << why << "- the program folder is not locked";
            return true;
        }
        if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
            return refuse(Refusal::FolderLock,
                          QStringLiteral("%1 belongs to another account, whose station uses this program folder (%2)")
                              .arg(path, why));
        return refuse(Refusal::FolderLock, QStringLiteral("%1 cannot be opened: %2").arg(path, why));
    }
    case HeldFile::Fault::NotRegular:
        return refuse(Refusal::FolderLock, QStringLiteral("%1 is not a plain file").arg(path));
    case HeldFile::Fault::Busy:
        return refuse(Refusal::Running, QStringLiteral("a station runs from %1").arg(m_folder));
    case HeldFile::Fault::Lock:
        return refuse(Refusal::FolderLock, QStringLiteral("%1 cannot be locked: %2").arg(path, why));
    }
    if (held.st.st_uid == ::geteuid() && held.st.st_nlink == 1 && (held.st.st_mode & 077) != 0)
        ::fchmod(held.fd, 0600); // nobody else may open it to hold the lock
    m_folderFd = held.fd;
    return true;
}

bool SingleInstance::lockDesktop() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(folder + u'/' + m_name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // A lock whose owner is gone is removed by QLockFile itself; a live owner answers here.
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500))
            return false;
        if (!m_lock->removeStaleLockFile() || !m_lock->tryLock(0))
            return false;
    }
    m_server = std::make_unique<QLocalServer>();
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    return true;
}
