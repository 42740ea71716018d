#pragma once

#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One copy per desktop: a lock file in the user's runtime folder, plus a local server named
// after the window title so that a stale lock from a crashed copy can be told from a live one.
class SingleInstance {
public:
    explicit SingleInstance(const QString& title);
    ~SingleInstance();

    // True when this process is the only copy (and now holds the lock).
    bool acquire();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
