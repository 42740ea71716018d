// The card change record report on SQLite and MariaDB: the log writer, the selections by card,
// by date range and by both, their deletion, and the dialog's card list, confirmation, count and
// refresh after a delete.
#include "ui_CardGroupScheduleLogRep.h"

#include "RecordFixture.h"
#include "support/ModalDriver.h"
#include "support/DriverRows.h"

#include "common/Language.h"
#include "records/CardChangeLog.h"
#include "records/CardGroupScheduleLogRep.h"
#include "records/RecordModel.h"

#include <QMessageBox>
#include <QtTest>

using namespace RecordFixture;
using CardChangeLog::Choice;

namespace {

// The stored changes run from the day before this date to three days after it. The default range
// of choice() covers this date and the next two days, so there is a change just outside each end.
const QDate Mar3(2026, 3, 3);

// "card day hh:mm content" of each selected row, in report order.
QStringList selected(const Choice& c) {
    const Records::Selection s = CardChangeLog::select(c, SqlDialect(frmSysLib->adoConn));
    if (!s.isValid())
        return {QStringLiteral("<none>")};
    RecordModel model(frmSysLib->adoConn, s, CardChangeLog::columns());
    QString error;
    if (!model.open(&error))
        return {QStringLiteral("<error> ") + error};
    QStringList out;
    // Card and day are compared as the report displays them, while the time is taken from the raw
    // value and cut to minutes, so 23:59:59 reads as 23:59.
    for (int r = 0; r < model.rowCount(); ++r)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(model.index(r, 2).data().toString(), model.index(r, 0).data().toString(),
                        SqlDialect::toDateTime(model.raw(r, 1)).toString(QStringLiteral("HH:mm")),
                        model.index(r, 4).data().toString());
    return out;
}

// With the defaults, this is card 12 from the 3rd to the 5th, which matches four of the seven
// stored changes.
Choice choice(bool byCard, bool byDate, const QString& card = QStringLiteral("12"), QDate from = Mar3,
              QDate to = Mar3.addDays(2)) {
    Choice c;
    c.byCard = byCard;
    c.byDate = byDate;
    c.cardNo = card;
    c.from = from;
    c.to = to;
    return c;
}

// The texts come from the language file with their placeholders still open, so the dialog test
// fills in the expected count with arg(4).
QString message(const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); }

} // namespace

class TestCardChangeLog : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    // The checks in here return from open() or from the lambda, not from the test that called
    // them. Each caller therefore looks at currentTestFailed() and frmSysLib before it goes on.
    void open(bool mysql) {
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QString error;
        // Card 12 on the 2nd to the 6th (two changes on the 4th, the later one first), card 13 on the 4th.
        const auto add = [&](int card, QDate day, QTime time, int enabled) {
            // The blanks around "Front" are deliberate: writer() compares the stored content
            // exactly and expects it to start with the bare word.
            QVERIFY2(CardChangeLog::append(card, QStringLiteral(" Ann "), QStringLiteral(" Front "), enabled, 2,
                                           QDateTime(day, time), &error),
                     qPrintable(error));
        };
        add(12, Mar3.addDays(-1), QTime(9, 0), 1);
        // Midnight opening the first day of the range must be included.
        add(12, Mar3, QTime(0, 0), 1);
        // Stored before the 08:00 change of the same day, so a report in order of storage would
        // differ from one in order of change time. It is also the third append, the row writer()
        // looks up.
        add(12, Mar3.addDays(1), QTime(18, 0), 0);
        add(12, Mar3.addDays(1), QTime(8, 0), 1);
        // The last second of the range's last day must still be selected, while the change one
        // second later, at midnight of the 6th, must not.
        add(12, Mar3.addDays(2), QTime(23, 59, 59), 1);
        add(12, Mar3.addDays(3), QTime(0, 0), 1);
        add(13, Mar3.addDays(1), QTime(12, 0), 1);
    }

    static void drivers() {
        AddDriverRows();
    }

private slots:
    void cleanup() { m_program.close(); }

    // Qt Test calls the _data function first and then runs the test once for each row it adds,
    // here the database drivers.
    void writer_data() { drivers(); }
    void writer() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        // Seven appends to an empty log are numbered 1 to 7 in the order of the calls.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT MAX(ChangeLogNo) FROM CardGroupScheduleLog")), 7);
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT Holder, ChangeContent, ChangeDate FROM CardGroupScheduleLog "
                                      "WHERE ChangeLogNo = 3")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Ann"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("Front，門區可通行為0，群組編號為2"));
        // The day column holds the 4th at midnight, although the change was made at 18:00.
        QCOMPARE(SqlDialect::toDateTime(q.value(2)), QDateTime(Mar3.addDays(1), QTime(0, 0)));
    }

    void selections_data() { drivers(); }
    void selections() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        const QString content = QStringLiteral("Front，門區可通行為1，群組編號為2");
        const QString off = QStringLiteral("Front，門區可通行為0，群組編號為2");
        // Both: card 12 on the 3rd to the 5th, by change time.
        QCOMPARE(selected(choice(true, true)),
                 QStringList({QStringLiteral("12 2026/03/03 00:00 ") + content, QStringLiteral("12 2026/03/04 08:00 ") + content,
                              QStringLiteral("12 2026/03/04 18:00 ") + off, QStringLiteral("12 2026/03/05 23:59 ") + content}));
        QCOMPARE(selected(choice(true, false)).size(), 6); // every change of the card, whatever its day
        QCOMPARE(selected(choice(true, false)).first(), QStringLiteral("12 2026/03/02 09:00 ") + content);
        // Without the card condition, card 13's change of the 4th joins the four of card 12.
        QCOMPARE(selected(choice(false, true)).size(), 5);
        QCOMPARE(selected(choice(false, false)), QStringList({QStringLiteral("<none>")}));
        // Selecting by card with an empty card number is no valid selection, even though the date
        // range is given.
        QCOMPARE(selected(choice(true, true, QString())), QStringList({QStringLiteral("<none>")}));
        QCOMPARE(selected(choice(false, true, QString(), Mar3.addDays(2), Mar3)), QStringList());
    }

    void deletions_data() { drivers(); }
    void deletions() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        int rows = 0, deleted = 0;
        QString error;
        // The count made before the delete and the number reported by the delete must agree, as
        // the dialog shows one in its question and the other afterwards.
        QVERIFY(CardChangeLog::count(choice(true, true), &rows, &error));
        QCOMPARE(rows, 4);
        QVERIFY2(CardChangeLog::remove(choice(true, true), &deleted, &error), qPrintable(error));
        QCOMPARE(deleted, 4);
        QCOMPARE(selected(choice(true, false)).size(), 2); // the 2nd and the 6th stay
        QCOMPARE(selected(choice(false, true)).size(), 1); // card 13 stays
        // A choice with neither condition succeeds without touching the table. The variable still
        // holds 4 from the delete above, so the 0 shows that it is written in this case too.
        QVERIFY(CardChangeLog::remove(choice(false, false), &deleted, &error));
        QCOMPARE(deleted, 0);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM CardGroupScheduleLog")), 3);
    }

    void dialog() {
        open(false);
        QVERIFY(card(7, QStringLiteral("S7"), QStringLiteral("Ann"), 1));
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Bob"), 1));
        TfrmCardGroupScheduleLogRep form;
        form.show();
        QCOMPARE(form.ui->edCardNo->count(), 2);
        QCOMPARE(form.ui->edCardNo->itemText(0), QStringLiteral("[卡片編號]：0007　[人員名稱]：Ann"));
        QCOMPARE(form.ui->edCardNo1->itemText(0), QStringLiteral("7"));
        // The second entry is card 12, the one that has changes in the log.
        form.ui->edCardNo->setCurrentIndex(1);
        form.ui->dtStart->setDate(Mar3);
        form.ui->dtEnd->setDate(Mar3.addDays(2));
        QVERIFY(form.BuildScheduleLogQuery());
        // Four rows mean that both conditions are in force: the card alone would give six and the
        // date alone five.
        QCOMPARE(form.report()->rowCount(), 4);

        // The delete asks, says how many it deleted, and the report is read again.
        QStringList answers{QStringLiteral("yes")};
        // The driver has to exist before the click, because the message boxes are answered while
        // click() is still running. The question has a Yes button, and the closing message has
        // none and is simply closed.
        ModalDriver driver([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box && box->standardButtons().testFlag(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
            else
                modal->close();
        });
        form.ui->btnDel->click();
        QCOMPARE(driver.seen, QStringList({QStringLiteral("QMessageBox:") + message("DeleteScheduleLog").arg(4),
                                           QStringLiteral("QMessageBox:") + message("ScheduleLogDeleted").arg(4)}));
        QCOMPARE(form.report()->rowCount(), 0);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM CardGroupScheduleLog")), 3);

        // Neither box: the print selects by date and ticks the box.
        form.ui->rbCardNo->setChecked(false);
        form.ui->rbDate->setChecked(false);
        QVERIFY(form.BuildScheduleLogQuery());
        QVERIFY(form.ui->rbDate->isChecked());
        // Three changes are left in the table, and those of the 2nd and the 6th lie outside the
        // range.
        QCOMPARE(form.report()->rowCount(), 1); // card 13's change of the 4th
    }

    void dialogAnswerNoDeletesNothing() {
        open(false);
        // Card 12 is the only card here, so the form has no other to offer and the test need not
        // pick one.
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Bob"), 1));
        TfrmCardGroupScheduleLogRep form;
        form.show();
        form.ui->dtStart->setDate(Mar3);
        form.ui->dtEnd->setDate(Mar3.addDays(2));
        ModalDriver driver([](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::No))
                box->button(QMessageBox::No)->click();
            else
                modal->close();
        });
        form.ui->btnDel->click();
        // One box means that the question was asked and no message about deleted changes followed
        // it.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM CardGroupScheduleLog")), 7);
    }
};

QTEST_MAIN(TestCardChangeLog)
#include "tst_cardchangelog.moc"
