#include "common/EventJournal.h"
#include "support/SmallTmpfs.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The file system calls of this program are watched where they reach the kernel: a sync is seen
// as made, not as the journal says it made one.
namespace fscalls {

struct Call {
    enum Kind { Sync, Rename } kind;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0; // Sync: the file's size at the sync
    QByteArray to;  // Rename: the new name
};

std::mutex g_lock;
std::vector<Call> g_calls;
bool g_watching = false;

void note(Call::Kind kind, const struct stat& st, const QByteArray& to = {}) {
    std::lock_guard lock(g_lock);
    if (g_watching)
        g_calls.push_back(Call{kind, st.st_dev, st.st_ino, st.st_size, to});
}

void noteSync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        note(Call::Sync, st);
}

// Watches while it lives.
struct Watch {
    Watch() {
        std::lock_guard lock(g_lock);
        g_calls.clear();
        g_watching = true;
    }
    ~Watch() {
        std::lock_guard lock(g_lock);
        g_watching = false;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(g_lock);
        return g_calls;
    }
};

} // namespace fscalls

extern "C" int fsync(int fd) {
    fscalls::noteSync(fd);
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    fscalls::noteSync(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    struct stat st {};
    if (::lstat(from, &st) == 0)
        fscalls::note(fscalls::Call::Rename, st, QByteArray(to));
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// Controller c's event n: 23 characters, the controller's three digits first.
QString eventLine(int controller, int n) {
    return QStringLiteral("%1").arg(controller, 3, 10, QLatin1Char('0')) + QStringLiteral("202603091015") +
           QStringLiteral("%1").arg(n % 60, 2, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

QStringList linesOf(const QList<EventJournal::Entry>& entries) {
    QStringList lines;
    for (const EventJournal::Entry& e : entries)
        lines << e.line;
    return lines;
}

// Opens the journal with no umask, so that the file's mode is the one the journal gives it.
bool openUnmasked(EventJournal& j, const QString& path, QString* error) {
    const mode_t mask = ::umask(0);
    const bool opened = j.open(path, error);
    ::umask(mask);
    return opened;
}

} // namespace

// The file that keeps acknowledged events until their records are stored.
class TestEventJournal : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("ORVALE.events")); }
    QByteArray fileText() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

private slots:
    void init() { QFile::remove(path()); }

    // What is appended is on disk at once; what is done is not kept; what is not done is read
    // back by the next run, in the order it came, each once.
    void survivesARestartInOrder() {
        const QString a = QStringLiteral("00320260309101500000101");
        const QString b = QStringLiteral("00720260309101501000201");
        const QString c = QStringLiteral("00320260309101502000301");
        {
            EventJournal j;
            QString error;
            QVERIFY2(j.open(path(), &error), qPrintable(error));
            const qint64 ia = j.append(a);
            const qint64 ib = j.append(b);
            QVERIFY(ia > 0 && ib > ia);
            QVERIFY(fileText().contains(b.toLatin1()));
            QCOMPARE(j.take(a), ia);
            j.done(ia);
            QCOMPARE(j.take(b), ib); // taken but not stored: it waits
            j.append(c);             // not even taken
            QCOMPARE(j.openCount(), 2);
            // Left without close, as a crash would.
        }
        EventJournal next;
        QString error;
        QVERIFY2(next.open(path(), &error), qPrintable(error));
        const QList<EventJournal::Entry> left = next.leftOver();
        QCOMPARE(left.size(), 2);
        QCOMPARE(left[0].line, b);
        QCOMPARE(left[1].line, c);
        // The new entries never reuse an id of the kept ones.
        QVERIFY(next.append(a) > left[1].id);
        next.done(left[0].id);
        next.done(left[1].id);
        QCOMPARE(next.openCount(), 1);
    }

    // A line the GUI took that the worker did not keep is written then; two equal lines are two
    // entries, each taken once.
    void takeKeepsWhatTheWorkerDidNot() {
        EventJournal j;
        QString error;
        QVERIFY(j.open(path(), &error));
        const QString a = QStringLiteral("00320260309101500000101");
        const qint64 first = j.append(a);
        const qint64 second = j.append(a);
        QCOMPARE(j.take(a), first);
        QCOMPARE(j.take(a), second);
        const qint64 own = j.take(a);
        QVERIFY(own > second);
        QCOMPARE(j.openCount(), 3);
        j.done(first);
        j.done(second);
        j.done(own);
        QCOMPARE(j.openCount(), 0);
        j.close();
        EventJournal next;
        QVERIFY(next.open(path(), &error));
        QVERIFY(next.leftOver().isEmpty());
        // What stays is the controller's last event, for a re-offer after the restart.
        QCOMPARE(fileText(), "L " + a.toLatin1() + '\n');
    }

    // The last event kept for each controller survives restarts, also those of events long
    // done, and the rewrite of a file that grew while nothing waited; the file stays small.
    void theLastKeptEventOfEachControllerSurvives() {
        QString error;
        {
            EventJournal j;
            QVERIFY2(j.open(path(), &error), qPrintable(error));
            j.done(j.take(eventLine(7, 1)));
            for (int n = 1; n <= 3000; ++n) // past the rewrite
                j.done(j.take(eventLine(3, n)));
            QCOMPARE(j.lastKept(3), eventLine(3, 3000));
            QCOMPARE(j.lastKept(7), eventLine(7, 1));
            QVERIFY2(fileText().size() < EventJournal::CompactBytes, QByteArray::number(fileText().size()));
            QVERIFY(fileText().startsWith("L ")); // rewritten
            j.append(eventLine(9, 1));            // kept, then a kill before the acknowledgement
        }
        for (int run = 0; run < 2; ++run) {
            EventJournal j;
            QVERIFY2(j.open(path(), &error), qPrintable(error));
            QCOMPARE(j.lastKept(3), eventLine(3, 3000));
            QCOMPARE(j.lastKept(7), eventLine(7, 1));
            QCOMPARE(j.lastKept(9), eventLine(9, 1));
            QCOMPARE(j.lastKept(4), QString());
            QCOMPARE(j.leftOver().size(), 1); // not done: stored at the start
        }
    }

    // Ids read from the file are never carried on: a huge one neither makes the next ids negative
    // nor hides what is kept after it. An entry whose id cannot be used (too large for its type,
    // or that of an entry still waiting) keeps its event under a new id and is counted as
    // repaired; lines that cannot be used are told apart, with their count.
    void hostileIdsAreRenumberedAndBadLinesCounted() {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("E 9223372036854775807 " + eventLine(3, 1).toLatin1() + "\n");
            f.write("E -5 " + eventLine(3, 2).toLatin1() + "\n");
            f.write("E 12 " + eventLine(3, 3).toLatin1() + "\nD 12\n");
            f.write("X junk\n");
            f.write("E 9223372036854775807 " + eventLine(3, 4).toLatin1() + "\n");     // the same id again
            f.write("E 1 " + QByteArray(300, '7') + "\n");                             // over the bound
            f.write("E 99999999999999999999999 " + eventLine(3, 5).toLatin1() + "\n"); // too large for its type
            f.write("E 0 " + eventLine(3, 6).toLatin1() + "\n");                       // none the journal gives
            f.write("E 12 " + eventLine(3, 7).toLatin1() + "\n"); // its id free again: an entry as any
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^3 lines of the event file could not be used")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^3 entries of the event file .*repaired")));
        QString error;
        const QStringList kept = {eventLine(3, 1), eventLine(3, 4), eventLine(3, 5), eventLine(3, 6), eventLine(3, 7)};
        {
            EventJournal j;
            QVERIFY2(j.open(path(), &error), qPrintable(error));
            const QList<EventJournal::Entry> left = j.leftOver();
            QCOMPARE(linesOf(left), kept);
            for (int i = 0; i < left.size(); ++i)
                QCOMPARE(left[i].id, qint64(i + 1));
            for (int n = 10; n < 13; ++n) {
                QString why;
                QVERIFY2(j.append(eventLine(3, n), &why) > left.size(), qPrintable(why));
            }
            j.done(left[1].id); // the repaired ones are entries like the others
            // A kill: nothing more done.
        }
        EventJournal next;
        QVERIFY2(next.open(path(), &error), qPrintable(error));
        const QList<EventJournal::Entry> left = next.leftOver();
        QCOMPARE(linesOf(left), QStringList({eventLine(3, 1), eventLine(3, 5), eventLine(3, 6), eventLine(3, 7),
                                             eventLine(3, 10), eventLine(3, 11), eventLine(3, 12)}));
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(left[i].id, qint64(i + 1));
    }

    // The file is read in pieces: a line of megabytes is passed over, the next one is read.
    void aLongLineIsPassedOver() {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("E 1 " + QByteArray(4 << 20, '1') + "\nE 2 " + eventLine(3, 1).toLatin1() + "\n");
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^1 lines of the event file could not be used")));
        EventJournal j;
        QString error;
        QVERIFY2(j.open(path(), &error), qPrintable(error));
        QCOMPARE(j.leftOver().size(), 1);
        QCOMPARE(j.leftOver()[0].line, eventLine(3, 1));
    }

    // A link planted at the temporary name is removed, not followed: what it names is neither
    // emptied nor written. The event file is its owner's alone, also one made wider before.
    void theTemporaryNameIsNoLinkAndTheFileIsTheOwners() {
        const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious\n");
        }
        QVERIFY(QFile::link(victim, path() + QStringLiteral(".new")));
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("E 1 " + eventLine(3, 1).toLatin1() + "\n");
        }
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0644) == 0);
        EventJournal j;
        QString error;
        QVERIFY2(openUnmasked(j, path(), &error), qPrintable(error));
        QVERIFY(j.append(eventLine(3, 2)) > 0);
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious\n"));
        QVERIFY(!QFileInfo::exists(path() + QStringLiteral(".new")));
        QCOMPARE(modeOf(path()), mode_t(0600));
        QCOMPARE(j.leftOver().size(), 1);
    }

    // A link planted at the event file's own name is neither followed nor replaced: the open is
    // refused with the reason, what the link names (if anything) stays as it was, and the
    // station keeps no event until the link is gone.
    void aLinkAtTheFilesNameIsNotFollowed_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a file") << true;
        QTest::newRow("to nothing") << false;
    }
    void aLinkAtTheFilesNameIsNotFollowed() {
        QFETCH(bool, targetExists);
        const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
        QFile::remove(victim);
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(path());
            QFile::remove(victim);
        });
        const QByteArray precious = "E 1 " + eventLine(3, 1).toLatin1() + "\n";
        if (targetExists) {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(precious);
            f.close();
            QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        }
        QVERIFY(QFile::link(victim, path()));
        EventJournal j;
        QString error;
        QVERIFY(!openUnmasked(j, path(), &error));
        QVERIFY2(error.startsWith(path() + QStringLiteral(": ")), qPrintable(error));
        QCOMPARE(j.append(eventLine(3, 2)), qint64(0));
        QVERIFY(QFileInfo(path()).isSymLink());
        QCOMPARE(QFileInfo(path()).symLinkTarget(), victim);
        QCOMPARE(QFileInfo::exists(victim), targetExists);
        if (targetExists) {
            QCOMPARE(contentOf(victim), precious);
            QCOMPARE(modeOf(victim), mode_t(0644));
        }
        // Gone, the file opens at its name (and is its own).
        QVERIFY(QFile::remove(path()));
        QVERIFY2(j.open(path(), &error), qPrintable(error));
        QVERIFY(j.append(eventLine(3, 2)) > 0);
        QVERIFY(!QFileInfo(path()).isSymLink());
    }

    void aNewFileIsTheOwnersAlone() {
        EventJournal j;
        QString error;
        QVERIFY2(openUnmasked(j, path(), &error), qPrintable(error));
        QCOMPARE(modeOf(path()), mode_t(0600));
    }

    // The file is locked while open: a second station on the same folder is refused with the
    // reason, and the first goes on; once it is closed the file opens again.
    void aSecondOpenOfTheFileIsRefused() {
        EventJournal first;
        QString error;
        QVERIFY2(first.open(path(), &error), qPrintable(error));
        const qint64 id = first.append(eventLine(3, 1));
        QVERIFY(id > 0);
        {
            EventJournal second;
            QVERIFY(!second.open(path(), &error));
            QVERIFY2(error.contains(QStringLiteral("in use by another station")), qPrintable(error));
            QCOMPARE(second.append(eventLine(3, 2)), qint64(0));
        }
        QVERIFY(first.append(eventLine(3, 3)) > id); // still its own file
        first.close();
        EventJournal later;
        QVERIFY2(later.open(path(), &error), qPrintable(error));
        QCOMPARE(later.leftOver().size(), 2);
        // The lock moved with the rewritten file.
        EventJournal another;
        QVERIFY(!another.open(path(), &error));
    }

    // Each kept event is flushed to disk before append returns (and the event may be
    // acknowledged): a kill leaves the page cache, only the sync makes the line last. The sync
    // is seen where it reaches the kernel, on the file with the line in it.
    void aKeptEventIsFlushedBeforeAppendReturns() {
        EventJournal j;
        QString error;
        QVERIFY(j.open(path(), &error));
        QList<QByteArray> seen;
        j.setFlushObserver([&] { seen << fileText(); });
        std::vector<fscalls::Call> calls;
        qint64 id = 0;
        {
            fscalls::Watch watch;
            id = j.append(eventLine(3, 1));
            calls = watch.calls();
        }
        QVERIFY(id > 0);
        const struct stat file = statOf(path());
        QVERIFY(fileText().contains(eventLine(3, 1).toLatin1()));
        QVERIFY2(std::any_of(calls.cbegin(), calls.cend(),
                             [&](const fscalls::Call& c) {
                                 return c.kind == fscalls::Call::Sync && c.ino == file.st_ino && c.dev == file.st_dev &&
                                        c.size == file.st_size;
                             }),
                 "no sync of the event file with the line in it");
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].contains(eventLine(3, 1).toLatin1()));
        j.done(id); // done marks need no flush
        QCOMPARE(seen.size(), 1);
    }

    // A rewritten file takes the name only once it is on disk: a crash right after the rename
    // must not leave an empty file in the place of the one that held the waiting events. The
    // folder is synced after the rename, so that the new name lasts too.
    void theRewrittenFileIsSyncedBeforeItTakesTheName() {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("E 1 " + eventLine(3, 1).toLatin1() + "\nE 2 " + eventLine(3, 2).toLatin1() + "\nD 1\n");
        }
        EventJournal j;
        QString error;
        std::vector<fscalls::Call> calls;
        {
            fscalls::Watch watch;
            QVERIFY2(j.open(path(), &error), qPrintable(error));
            calls = watch.calls();
        }
        QCOMPARE(linesOf(j.leftOver()), QStringList{eventLine(3, 2)});
        const struct stat file = statOf(path());
        const struct stat folder = statOf(m_dir.path());
        const auto renamed = std::find_if(calls.cbegin(), calls.cend(), [&](const fscalls::Call& c) {
            return c.kind == fscalls::Call::Rename && c.to == QFile::encodeName(path());
        });
        QVERIFY(renamed != calls.cend());
        QCOMPARE(renamed->ino, file.st_ino);
        QVERIFY2(std::any_of(calls.cbegin(), renamed,
                             [&](const fscalls::Call& c) {
                                 return c.kind == fscalls::Call::Sync && c.ino == file.st_ino && c.dev == file.st_dev &&
                                        c.size == file.st_size;
                             }),
                 "the new file was not synced before it took the name");
        QVERIFY2(std::any_of(renamed, calls.cend(),
                             [&](const fscalls::Call& c) {
                                 return c.kind == fscalls::Call::Sync && c.ino == folder.st_ino &&
                                        c.dev == folder.st_dev;
                             }),
                 "the folder was not synced after the rename");
    }

    // The file taken away under an open journal (removed, a folder or a link or another file put
    // at its name, or only moved away): an event is then not kept (so not acknowledged), and what
    // went into the file no name leads to is taken back; once the place can take the file again,
    // it is put there with the last kept events and what waits, and what a file found there
    // held joins them. A later start finds all of it.
    void aFileTakenAwayKeepsNothingUntilItIsBack_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("blocks"); // the place cannot take the file until it is cleared
        QTest::newRow("removed") << "removed" << false;
        QTest::newRow("a folder in its place") << "folder" << true;
        QTest::newRow("renamed, a link in its place") << "link" << true;
        QTest::newRow("renamed, another file in its place") << "other" << false;
        QTest::newRow("moved away, then back") << "back" << false;
    }
    void aFileTakenAwayKeepsNothingUntilItIsBack() {
        QFETCH(QString, how);
        QFETCH(bool, blocks);
        const QString away = m_dir.filePath(QStringLiteral("moved.events"));
        const auto cleanUp = qScopeGuard([&] {
            QDir(path()).removeRecursively();
            QFile::remove(path());
            QFile::remove(away);
        });
        EventJournal j;
        QString error;
        QVERIFY2(j.open(path(), &error), qPrintable(error));
        const qint64 waiting = j.append(eventLine(3, 1));
        QCOMPARE(j.take(eventLine(3, 1)), waiting); // taken, its record not stored
        j.done(j.take(eventLine(7, 1)));
        const QByteArray foreign = "L " + eventLine(9, 1).toLatin1() + "\nE 5 " + eventLine(9, 1).toLatin1() + "\n";

        if (how == QLatin1String("removed") || how == QLatin1String("folder")) {
            QVERIFY(QFile::remove(path()));
        } else {
            QVERIFY(QFile::rename(path(), away));
        }
        if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path()));
        if (how == QLatin1String("link"))
            QVERIFY(QFile::link(away, path()));
        if (how == QLatin1String("other")) {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(foreign);
        }
        const QByteArray awayBefore = contentOf(away);
        const QByteArray atTheNameBefore = contentOf(path());

        QString why;
        QCOMPARE(j.append(eventLine(3, 2), &why), qint64(0));
        QVERIFY2(why.startsWith(path() + QStringLiteral(": ")), qPrintable(why));
        QVERIFY(j.isDetached());
        QCOMPARE(j.failure(), why);
        QCOMPARE(j.lastKept(3), eventLine(3, 1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^event not kept on disk")));
        QCOMPARE(j.take(eventLine(3, 3)), qint64(0)); // the window's own keeping likewise
        QCOMPARE(contentOf(away), awayBefore);        // nothing of them in the file moved away
        QCOMPARE(contentOf(path()), atTheNameBefore); // nor in what stands at the name
        if (blocks) {
            QVERIFY(!j.reopen(&why));
            QVERIFY2(why.startsWith(path() + QStringLiteral(": ")), qPrintable(why));
            QCOMPARE(j.failure(), why);
            QVERIFY(j.isDetached());
            if (how == QLatin1String("folder"))
                QVERIFY(QDir().rmdir(path()));
            else
                QVERIFY(QFile::remove(path()));
        }
        if (how == QLatin1String("back"))
            QVERIFY(QFile::rename(away, path()));
        QVERIFY2(j.reopen(&why), qPrintable(why));
        QVERIFY(!j.isDetached());
        QVERIFY(j.failure().isEmpty());
        QVERIFY(!QFileInfo(path()).isSymLink());
        QCOMPARE(modeOf(path()), mode_t(0600));
        const bool other = how == QLatin1String("other");
        QCOMPARE(linesOf(j.leftOver()), other ? QStringList{eventLine(9, 1)} : QStringList());
        QCOMPARE(j.openCount(), other ? 2 : 1);
        QVERIFY(j.append(eventLine(3, 2)) > 0);
        if (how == QLatin1String("link"))
            QCOMPARE(contentOf(away), awayBefore); // the file the link named is not the journal's
        // A kill: nothing more done; the next start finds every entry that waits, once.
        EventJournal next;
        j.setFlushObserver({}); // its lock goes with the process: here, with its close
        j.close();
        QVERIFY2(next.open(path(), &error), qPrintable(error));
        QStringList expected = {eventLine(3, 1)};
        if (other)
            expected << eventLine(9, 1);
        expected << eventLine(3, 2);
        QCOMPARE(linesOf(next.leftOver()), expected);
        QCOMPARE(next.lastKept(7), eventLine(7, 1));
        QCOMPARE(next.lastKept(3), eventLine(3, 2));
        QCOMPARE(next.lastKept(9), other ? eventLine(9, 1) : QString());
    }

    // A file put at the name that another station holds is not taken: refused with the reason
    // until it is let go.
    void aFileAnotherStationHoldsIsNotTakenBack() {
        EventJournal j;
        QString error;
        QVERIFY2(j.open(path(), &error), qPrintable(error));
        QVERIFY(j.append(eventLine(3, 1)) > 0);
        QVERIFY(QFile::remove(path()));
        QCOMPARE(j.append(eventLine(3, 2)), qint64(0));
        {
            EventJournal other;
            QVERIFY2(other.open(path(), &error), qPrintable(error));
            QVERIFY(!j.reopen(&error));
            QVERIFY2(error.contains(QStringLiteral("in use by another station")), qPrintable(error));
            QVERIFY(other.append(eventLine(8, 1)) > 0); // its own file, untouched
        }
        QVERIFY2(j.reopen(&error), qPrintable(error));
        QCOMPARE(linesOf(j.leftOver()), QStringList{eventLine(8, 1)});
        QCOMPARE(j.openCount(), 2);
    }

    // A write that fails (a full disk) keeps nothing: the event is not kept, the reason is told
    // until a write succeeds again, and no part of the line stays to spoil the next.
    void aFailedWriteKeepsNothing() {
        EventJournal j;
        QString error;
        QVERIFY(j.open(path(), &error));
        QVERIFY(j.append(eventLine(3, 1)) > 0);
        const QByteArray before = fileText();
        int fault = ENOSPC;
        j.setWriteFault([&] { return fault; });
        QString why;
        QCOMPARE(j.append(eventLine(3, 2), &why), qint64(0));
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(why));
        QCOMPARE(j.failure(), why);
        QCOMPARE(j.lastKept(3), eventLine(3, 1));
        QCOMPARE(fileText(), before);
        fault = 0;
        QVERIFY(j.append(eventLine(3, 3)) > 0);
        QVERIFY(j.failure().isEmpty());
        QCOMPARE(j.openCount(), 2);
    }

    // The same on a real file system that is full: appends fail while it is (also half-way
    // through a line), nothing they left spoils the lines before or after, and once there is
    // room each event is kept once.
    void aFullFileSystem() {
        SmallTmpfs fs(64);
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        const QString file = fs.filePath(QStringLiteral("ORVALE.events"));
        QString error;
        QList<QString> kept;
        {
            EventJournal j;
            QVERIFY2(j.open(file, &error), qPrintable(error));
            // The file's page has room left when the disk is full: a write then stops half-way.
            for (int n = 0; n < 10; ++n) {
                kept << eventLine(4, n);
                QVERIFY(j.append(kept.last()) > 0);
            }
            QVERIFY(fs.fill());
            int failed = 0;
            for (int n = 1; n <= 400; ++n) {
                // Lines of different lengths, so that some fail half-way through a page.
                const QString line = eventLine(3, n) + QString(n % 7, u'9');
                if (j.append(line) > 0)
                    kept << line;
                else
                    ++failed;
            }
            QVERIFY(failed > 0);
            QVERIFY(!j.failure().isEmpty());
            QVERIFY(fs.empty());
            for (int n = 401; n <= 410; ++n) {
                const QString line = eventLine(3, n);
                QVERIFY(j.append(line) > 0);
                kept << line;
            }
            QVERIFY(j.failure().isEmpty());
        }
        EventJournal next;
        QVERIFY2(next.open(file, &error), qPrintable(error));
        QStringList left;
        for (const EventJournal::Entry& e : next.leftOver())
            left << e.line;
        QCOMPARE(left, QStringList(kept));
    }

    // A folder in the file's place, or a folder that cannot be written: no journal, told.
    void aDirectoryInTheFilesPlaceIsTold() {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("ORVALE.events")));
        const auto removeDir = qScopeGuard([&] { QDir(path()).removeRecursively(); });
        EventJournal j;
        QString error;
        QVERIFY(!j.open(path(), &error));
        QVERIFY(error.startsWith(path()));
        QCOMPARE(j.failure(), error);
        QCOMPARE(j.append(eventLine(3, 1)), qint64(0));
    }

    // A fifo in the file's place: told as no file of the journal's, at once; the open does not wait
    // for a writer of the fifo (the window that opens the journal would wait with it).
    void aFifoInTheFilesPlaceIsToldAtOnce() {
        const QByteArray name = QFile::encodeName(path());
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        std::atomic<bool> returned{false};
        bool opened = true;
        QString error;
        std::thread opener([&] {
            EventJournal j;
            opened = j.open(path(), &error);
            returned = true;
        });
        const auto release = qScopeGuard([&] {
            if (!returned) { // a writer lets an open that waits go on
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            opener.join();
            QFile::remove(path());
        });
        QTRY_VERIFY_WITH_TIMEOUT(returned, 20000);
        QVERIFY(!opened);
        QVERIFY2(error.startsWith(path()) && error.contains(QStringLiteral("not a regular file")), qPrintable(error));
        QVERIFY(S_ISFIFO(statOf(path()).st_mode)); // left as it is
    }

    // A crash in the middle of a line leaves that line cut: it is no entry, the rest are.
    void aCutLastLineIsNoEntry() {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("E 1 00320260309101500000101\nE 2 00320260309101501000101\nD 1\nE 3 0032026030910");
        f.close();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^1 lines of the event file could not be used")));
        EventJournal j;
        QString error;
        QVERIFY(j.open(path(), &error));
        const QList<EventJournal::Entry> left = j.leftOver();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id, qint64(1));
        QCOMPARE(left[0].line, QStringLiteral("00320260309101501000101"));
        // Compacted to what waits and the controller's last event.
        QCOMPARE(fileText(), QByteArray("L 00320260309101501000101\nE 1 00320260309101501000101\n"));
    }

    void aFolderThatCannotBeWrittenIsTold() {
        EventJournal j;
        QString error;
        QVERIFY(!j.open(QStringLiteral("/proc/no-such-place/ORVALE.events"), &error));
        QVERIFY(error.contains(QStringLiteral("/proc/no-such-place")));
        QCOMPARE(j.append(QStringLiteral("00320260309101500000101")), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestEventJournal)
#include "tst_eventjournal.moc"
