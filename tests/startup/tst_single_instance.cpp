// One station per program folder, whatever session or account starts it: copies of the program's
// entry started as separate processes, each with a runtime folder, a home and a temporary folder
// of its own where the rows say so.
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A login session of its own: runtime folder, home and temporary folder.
struct Session {
    QTemporaryDir root;
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"}) {
            const QString dir = root.filePath(QString::fromLatin1(name));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            e.insert(QString::fromLatin1(name), dir);
        }
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }
};

QString title() {
    return QStringLiteral("ORVALE copy test %1").arg(QCoreApplication::applicationPid());
}

// Starts a copy in `folder` for `session`; returns it once it has said what became of it.
std::unique_ptr<QProcess> startCopy(const QString& folder, const Session& session, QByteArray* said) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(session.env());
    p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/startcopy"), {folder, title()});
    if (!p->waitForStarted(10000))
        return nullptr;
    QElapsedTimer t;
    t.start();
    while (!p->canReadLine() && p->state() == QProcess::Running && t.elapsed() < 20000)
        p->waitForReadyRead(100);
    *said = p->readLine().trimmed();
    return p;
}

void endCopy(QProcess& p) {
    p.closeWriteChannel();
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(10000);
}

const QByteArray Refused = "System Message|Program Run!";

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartFromTheFolder_data() {
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<bool>("sameSession");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same folder, another session") << true << false << true;
        QTest::newRow("same folder, same session") << true << true << true;
        QTest::newRow("another folder, another session") << false << false << false;
    }

    void secondStartFromTheFolder() {
        // A station runs; a second one is started. From the same folder it is told "Program
        // Run!" and ends, whichever session starts it, and the first keeps running and keeps the
        // folder. From another folder and session it runs beside the first.
        QFETCH(bool, sameFolder);
        QFETCH(bool, sameSession);
        QFETCH(bool, refused);
        QTemporaryDir folder, otherFolder;
        Session first, other;
        QByteArray said;
        auto running = startCopy(folder.path(), first, &said);
        QVERIFY(running);
        QCOMPARE(said, QByteArray("running"));

        auto second = startCopy(sameFolder ? folder.path() : otherFolder.path(), sameSession ? first : other, &said);
        QVERIFY(second);
        QCOMPARE(said, refused ? Refused : QByteArray("running"));
        if (refused) {
            QVERIFY(second->waitForFinished(10000));
            QCOMPARE(second->exitCode(), 0);
        }
        QCOMPARE(running->state(), QProcess::Running);
        // The first still holds its folder: a third start from it is refused too.
        Session another;
        auto third = startCopy(folder.path(), another, &said);
        QVERIFY(third);
        QCOMPARE(said, Refused);
        QVERIFY(third->waitForFinished(10000));
        QCOMPARE(running->state(), QProcess::Running);
        endCopy(*second);
        endCopy(*running);
        QCOMPARE(running->exitCode(), 0);
    }

    void killedStationLeavesTheFolderFree() {
        // The lock goes with the process: after a kill -9 the next start runs, and the lock file,
        // kept, is its owner's only.
        QTemporaryDir folder;
        Session session, other;
        QByteArray said;
        auto running = startCopy(folder.path(), session, &said);
        QVERIFY(running);
        QCOMPARE(said, QByteArray("running"));
        running->kill();
        QVERIFY(running->waitForFinished(10000));
        auto next = startCopy(folder.path(), other, &said);
        QVERIFY(next);
        QCOMPARE(said, QByteArray("running"));
        endCopy(*next);
        struct stat st {};
        QCOMPARE(
            ::lstat(QFile::encodeName(QDir(folder.path()).filePath(SingleInstance::folderLockName())).constData(), &st),
            0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void linkAtTheLockNameIsNotFollowed() {
        // A link planted at the lock's name: the start is refused with the reason, and the file
        // it points at is neither created nor changed.
        QTemporaryDir folder, elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        const QString link = QDir(folder.path()).filePath(SingleInstance::folderLockName());
        QVERIFY(QFile::link(target, link));
        Session session;
        QByteArray said;
        auto copy = startCopy(folder.path(), session, &said);
        QVERIFY(copy);
        QVERIFY2(said.startsWith(Refused) && said.contains(SingleInstance::folderLockName().toUtf8()), said);
        QVERIFY(copy->waitForFinished(10000));
        QVERIFY(!QFile::exists(target));

        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
        copy = startCopy(folder.path(), session, &said);
        QVERIFY(copy);
        QVERIFY2(said.startsWith(Refused), said);
        QVERIFY(copy->waitForFinished(10000));
        QCOMPARE(QFileInfo(target).size(), 4);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0604));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
