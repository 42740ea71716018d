/*
 * The lock file decides which copy may run, and a local server of the same name shows whether the
 * lock's holder still answers.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& title) {
    // Hashing reduces a title of any length or characters to 16 hexadecimal digits, which suit
    // both a file name and a server name.
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_name = QStringLiteral("orvale-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(folder + u'/' + m_name + QStringLiteral(".lock"));
    // Zero turns off expiry by age, so a copy that runs for days keeps its lock.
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
    // Done only with the lock held: a socket file left by a crashed copy would otherwise make
    // listen fail.
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    return true;
}
