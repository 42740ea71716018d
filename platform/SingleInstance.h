#pragma once

#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One copy per desktop and one station per program folder.
//
// The desktop check is a lock file in the user's runtime folder, plus a local server named after
// the window title so that a stale lock from a crashed copy can be told from a live one. The
// folder check is an flock on "ORVALE.lock" in the program folder, held for the run: two
// stations of one folder would share its event file, its database file and its controllers,
// whatever login session or account started them. The kernel drops the lock with the process,
// so a killed station leaves nothing stale behind.
class SingleInstance {
public:
    // An empty programFolder leaves out the folder check.
    explicit SingleInstance(const QString& title, const QString& programFolder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Refusal {
        None,
        Running,    // another copy runs on this desktop or from this program folder
        FolderLock, // the program folder's lock file cannot be used (see reason())
    };

    // True when this process is the only copy (and now holds the locks for its lifetime).
    bool acquire();
    Refusal refusal() const { return m_refusal; }
    // What stopped acquire(), for the operator and the log; empty when nothing did.
    QString reason() const { return m_reason; }

    static QString folderLockName() { return QStringLiteral("ORVALE.lock"); }

private:
    bool lockFolder();
    bool lockDesktop();

    QString m_name;
    QString m_folder;
    int m_folderFd = -1;
    Refusal m_refusal = Refusal::None;
    QString m_reason;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
