#include "common/LogRecordFile.h"
#include "support/SmallTmpfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

LogRecord communicationError(int controllerID, int second) {
    LogRecord r;
    r.table = LogRecord::Table::CommunicationError;
    r.at = QDateTime(QDate(2026, 3, 9), QTime(9, 0, second));
    r.controllerID = controllerID;
    r.typeNo = 1;
    return r;
}

LogRecord userRun(const QString& tag) {
    LogRecord r;
    r.table = LogRecord::Table::UserRun;
    r.at = QDateTime(QDate(2026, 3, 9), QTime(9, 1, 2));
    r.userNo = 3;
    r.tag = tag;
    return r;
}

LogRecord remoteControl() {
    LogRecord r;
    r.table = LogRecord::Table::RemoteControl;
    r.at = QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59));
    r.userNo = 2;
    r.emergencyGroupNo = 10;
    r.typeNo = 5;
    return r;
}

QList<LogRecord> recordsOf(const QList<LogRecordFile::Entry>& entries) {
    QList<LogRecord> out;
    for (const LogRecordFile::Entry& e : entries)
        out << e.record;
    return out;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

} // namespace

// The file that keeps log records waiting for the database across an exit or a crash.
class TestLogRecordFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("ORVALE.logrecords")); }
    void write(const QByteArray& text) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void init() { QFile::remove(path()); }

    // What is kept is read back by the next run, in its order, with what it was (the one whose
    // write got no answer marked so); what is stored is not; nothing waiting, no file.
    void survivesAnExitInOrder() {
        const QList<LogRecord> kept{communicationError(71, 1), userRun(QStringLiteral("RunDoorData")), remoteControl(),
                                    communicationError(73, 4)};
        QString error;
        {
            LogRecordFile f;
            QList<LogRecordFile::Entry> waiting;
            QVERIFY2(f.open(path(), &waiting, &error), qPrintable(error));
            QVERIFY(waiting.isEmpty());
            QVERIFY(!QFile::exists(path())); // made by the first record kept
            QList<qint64> ids;
            for (const LogRecord& r : kept)
                ids << f.keep(r, false, &error);
            QVERIFY(!ids.contains(0));
            QCOMPARE(modeOf(path()) & 0077, mode_t(0));
            f.markUncertain(ids[2]);
            f.done(ids[1]);
            QCOMPARE(f.openCount(), 3);
        }
        LogRecordFile next;
        QList<LogRecordFile::Entry> waiting;
        QVERIFY2(next.open(path(), &waiting, &error), qPrintable(error));
        QCOMPARE(recordsOf(waiting), (QList<LogRecord>{kept[0], kept[2], kept[3]}));
        QCOMPARE(waiting[0].uncertain, false); // the earlier run ended in order
        QCOMPARE(waiting[1].uncertain, true);
        QCOMPARE(waiting[2].uncertain, false);
        for (const LogRecordFile::Entry& e : waiting)
            next.done(e.id);
        QCOMPARE(QFileInfo(path()).size(), 0); // emptied once nothing waits
        next.close();
        QVERIFY(!QFile::exists(path()));
    }

    // A run that ended without closing the file may have stored its first waiting record.
    void aKilledRunLeavesItsFirstRecordUncertain() {
        write("S\nW 4 0 CommunicationError 20260309090000 75 1\nD 4\nW 5 0 CommunicationError 20260309090001 76 "
              "1\nW 6 0 CommunicationError 20260309090002 77 1\n");
        LogRecordFile f;
        QList<LogRecordFile::Entry> waiting;
        QString error;
        QVERIFY2(f.open(path(), &waiting, &error), qPrintable(error));
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[0].record.controllerID, 76);
        QVERIFY(waiting[0].uncertain);
        QVERIFY(!waiting[1].uncertain);
        // New ids follow the old ones: a done mark never names another record.
        QCOMPARE(f.keep(communicationError(78, 3), false, &error), qint64(7));
    }

    // Lines that are none of the file's are passed over, however long; the good ones around
    // them are read.
    void unusableLinesArePassedOver() {
        const QByteArray good = "W 1 0 CommunicationError 20260309090000 75 1\n";
        write("S\n" + good + QByteArray(100000, 'x') + "\nW 2 0 CommunicationError 20261309090000 76 1\n" +
              "W 3 0 CommunicationError 20260309090000 -1 1\nW 4 0 UserRun 20260309090000 1 Run;DROP\n" +
              "W 1 0 CommunicationError 20260309090000 99 1\nW 5 0 Nowhere 20260309090000 1 1\n" +
              "W 6 1 RemoteControl 20260309090000 1 2 3 4\nX\nW 7 0 CommunicationError 2026030909");
        LogRecordFile f;
        QList<LogRecordFile::Entry> waiting;
        QString error;
        QVERIFY2(f.open(path(), &waiting, &error), qPrintable(error));
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[0].record.controllerID, 75); // the first of the two with id 1
        QCOMPARE(waiting[1].record.table, LogRecord::Table::RemoteControl);
        QCOMPARE(waiting[1].record.typeNo, 4);
        QVERIFY(waiting[1].uncertain);
    }

    // A link planted at the name is not followed; a second station leaves a held file alone.
    void aLinkIsNotFollowedAndAHeldFileIsLeftAlone() {
        const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(target, path()));
        QString error;
        {
            LogRecordFile f;
            QList<LogRecordFile::Entry> waiting;
            QVERIFY(!f.open(path(), &waiting, &error));
            QVERIFY(error.startsWith(path()));
            QCOMPARE(f.keep(communicationError(71, 1), false, &error), qint64(0));
        }
        QVERIFY(!QFile::exists(target));
        QVERIFY(QFile::remove(path()));

        LogRecordFile first;
        QList<LogRecordFile::Entry> waiting;
        QVERIFY(first.open(path(), &waiting, &error));
        QVERIFY(first.keep(communicationError(71, 1), false, &error) > 0);
        LogRecordFile second;
        QVERIFY(!second.open(path(), &waiting, &error));
        QVERIFY2(error.contains(QLatin1String("in use")), qPrintable(error));
        second.close();
        QVERIFY(QFile::exists(path())); // the second did not take it away
    }

    // A file that another station held when this run opened it was never read here: once that
    // station has gone and left records in it, this run keeps none of its own there (its ids
    // would clash, and its stored records would empty the file), and they wait for the next start.
    void aFileThisRunDidNotReadIsLeftToTheNextStart() {
        QString error;
        QList<LogRecordFile::Entry> waiting;
        const LogRecord left = communicationError(71, 1);
        LogRecordFile second;
        {
            LogRecordFile first;
            QVERIFY(first.open(path(), &waiting, &error));
            QVERIFY(first.keep(left, false, &error) > 0);
            QVERIFY(!second.open(path(), &waiting, &error));
        } // the first ends with its record waiting
        const qint64 id = second.keep(communicationError(72, 2), false, &error);
        QCOMPARE(id, qint64(0));
        QVERIFY2(error.startsWith(path()), qPrintable(error));
        second.done(id);
        second.close();
        LogRecordFile next;
        QVERIFY2(next.open(path(), &waiting, &error), qPrintable(error));
        QCOMPARE(recordsOf(waiting), QList<LogRecord>{left});
    }

    // A full file system: a record that cannot be kept leaves nothing half-written, and once
    // there is room the file reads as it should.
    void aFullFileSystem() {
        SmallTmpfs fs(64);
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        const QString file = fs.filePath(QStringLiteral("ORVALE.logrecords"));
        QString error;
        QList<int> kept;
        {
            LogRecordFile f;
            QList<LogRecordFile::Entry> waiting;
            QVERIFY(f.open(file, &waiting, &error));
            QVERIFY(f.keep(communicationError(1, 0), false, &error) > 0);
            kept << 1;
            QVERIFY(fs.fill());
            int failed = 0;
            for (int n = 2; n < 400; ++n) {
                if (f.keep(communicationError(n, n % 60), false, &error) > 0)
                    kept << n;
                else
                    ++failed;
            }
            QVERIFY(failed > 0);
            QVERIFY(fs.empty());
            QVERIFY(f.keep(communicationError(999, 59), false, &error) > 0);
            kept << 999;
        }
        LogRecordFile next;
        QList<LogRecordFile::Entry> waiting;
        QVERIFY2(next.open(file, &waiting, &error), qPrintable(error));
        QList<int> read;
        for (const LogRecordFile::Entry& e : waiting)
            read << e.record.controllerID;
        QCOMPARE(read, kept);
    }
};

QTEST_GUILESS_MAIN(TestLogRecordFile)
#include "tst_logrecordfile.moc"
