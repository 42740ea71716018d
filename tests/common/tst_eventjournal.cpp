#include "common/EventJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
        // Nothing waits: the file is empty again instead of growing for the whole run.
        QCOMPARE(fileText(), QByteArray());
    }

    // A crash in the middle of a line leaves that line cut: it is no entry, the rest are.
    void aCutLastLineIsNoEntry() {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("E 1 00320260309101500000101\nE 2 00320260309101501000101\nD 1\nE 3 0032026030910");
        f.close();
        EventJournal j;
        QString error;
        QVERIFY(j.open(path(), &error));
        const QList<EventJournal::Entry> left = j.leftOver();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id, qint64(2));
        // Compacted to what waits.
        QCOMPARE(fileText(), QByteArray("E 2 00320260309101501000101\n"));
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
