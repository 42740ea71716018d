#include "console/StatusNotices.h"

#include <QSignalSpy>
#include <QtTest>

// The conditions the status line keeps in view: each under its own name, shown ahead of the
// passing texts, a passing one gone after its time.
class TestStatusNotices : public QObject {
    Q_OBJECT
    static QString sep() { return QLatin1String(StatusNotices::Separator); }

private slots:
    void passingTextAloneWithoutNotices() {
        StatusNotices n;
        QCOMPARE(n.line(QStringLiteral(" Timeout ")), QStringLiteral("Timeout"));
        QCOMPARE(n.line(QString()), QString());
    }

    // A later text (an event's, the engine's) never hides a notice; clearing one leaves the others.
    void noticesComeFirstInTheOrderSet() {
        StatusNotices n;
        QSignalSpy changed(&n, &StatusNotices::changed);
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"));
        n.setNotice(QStringLiteral("EventFile"), QStringLiteral("full"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(n.line(QStringLiteral("Timeout")),
                 QStringLiteral("lost") + sep() + QStringLiteral("full") + sep() + QStringLiteral("Timeout"));
        // The same text again changes nothing; a new text keeps its place.
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"));
        QCOMPARE(changed.count(), 2);
        n.setNotice(QStringLiteral("Database"), QStringLiteral("held"));
        QCOMPARE(n.text(), QStringLiteral("held") + sep() + QStringLiteral("full"));
        n.clearNotice(QStringLiteral("Database"));
        QCOMPARE(n.line(QString()), QStringLiteral("full"));
        QVERIFY(!n.has(QStringLiteral("Database")));
        n.clearNotice(QStringLiteral("Nothing"));
        QCOMPARE(changed.count(), 4);
    }

    void passingNoticeGoesAfterItsTime() {
        StatusNotices n;
        n.setNotice(QStringLiteral("EventFile"), QStringLiteral("full"));
        n.setPassingNotice(QStringLiteral("Database"), QStringLiteral("restored"), 50);
        QCOMPARE(n.text(), QStringLiteral("full") + sep() + QStringLiteral("restored"));
        QTRY_VERIFY(!n.has(QStringLiteral("Database")));
        QCOMPARE(n.text(), QStringLiteral("full"));
    }

    // The line holds the program's own words; what the driver said goes to the tooltip, after
    // its notice, and a new detail is a change.
    void detailsGoToTheToolTip() {
        StatusNotices n;
        QSignalSpy changed(&n, &StatusNotices::changed);
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"), QStringLiteral(" Server has gone away "));
        n.setNotice(QStringLiteral("EventFile"), QStringLiteral("full"));
        QCOMPARE(n.line(QStringLiteral("Timeout")),
                 QStringLiteral("lost") + sep() + QStringLiteral("full") + sep() + QStringLiteral("Timeout"));
        QCOMPARE(n.toolTip(QStringLiteral("Timeout"), QStringLiteral("ID:004")),
                 QStringLiteral("lost Server has gone away\nfull\nTimeout ID:004"));
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"), QStringLiteral("Server has gone away"));
        QCOMPARE(changed.count(), 2);
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"), QStringLiteral("Lost connection"));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(n.toolTip(QString()), QStringLiteral("lost Lost connection\nfull"));
    }

    // Time passing takes the passing notices due by then, and no lasting one however long.
    void passingTimeTakesOnlyPassingNotices() {
        StatusNotices n;
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"));
        n.setPassingNotice(QStringLiteral("EventFile"), QStringLiteral("writable again"), 5000);
        n.passTime(3000);
        QVERIFY(n.has(QStringLiteral("EventFile")));
        n.passTime(5000);
        QVERIFY(!n.has(QStringLiteral("EventFile")));
        n.passTime(24 * 3600 * 1000);
        QCOMPARE(n.text(), QStringLiteral("lost"));
    }

    // A condition that comes back while its end is still shown stays; a passing notice set
    // again runs its time afresh.
    void lastingNoticeReplacesAPassingOne() {
        StatusNotices n;
        n.setPassingNotice(QStringLiteral("Database"), QStringLiteral("restored"), 30);
        n.setNotice(QStringLiteral("Database"), QStringLiteral("lost"));
        QTest::qWait(100); // well past the passing time: nothing may take the notice away
        QCOMPARE(n.notice(QStringLiteral("Database")), QStringLiteral("lost"));
        n.setPassingNotice(QStringLiteral("Database"), QStringLiteral("restored"), 20000);
        n.setPassingNotice(QStringLiteral("Database"), QStringLiteral("restored"), 30);
        QTRY_VERIFY(!n.has(QStringLiteral("Database")));
    }
};

QTEST_MAIN(TestStatusNotices)
#include "tst_statusnotices.moc"
