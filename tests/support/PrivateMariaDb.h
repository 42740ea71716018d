#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A MariaDB server of one test alone (its own data folder and socket, through
// scripts/mariadb.sh), which the test may stop and start again without touching the server the
// other tests share. While it runs, the test server's environment names it.
class PrivateMariaDb {
public:
    ~PrivateMariaDb() { stop(); }

    // False with the script's output when the server cannot be made.
    bool start(QString* error) {
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/orvale-db-XXXXXX")); // a short socket path
        if (!run(QStringLiteral("start"), error))
            return false;
        qputenv("ORVALE_MYSQL_SOCKET", m_socket.toLocal8Bit());
        qputenv("ORVALE_MYSQL_USER", "orvale");
        qputenv("ORVALE_MYSQL_PASSWORD", "orvale-test");
        return true;
    }
    bool stop(QString* error = nullptr) { return !m_dir || run(QStringLiteral("stop"), error); }
    // Starts the stopped server again on its data.
    bool resume(QString* error) { return run(QStringLiteral("resume"), error); }
    QString socket() const { return m_socket; }

private:
    bool run(const QString& action, QString* error) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/scripts/mariadb.sh"),
                                         action, m_dir->path()});
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        const QString out = QString::fromLocal8Bit(p.readAll());
        if (action != QLatin1String("stop"))
            m_socket = out.trimmed().section(u'\n', -1);
        if (!ok && error)
            *error = action + QStringLiteral(": ") + out;
        return ok;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
};
