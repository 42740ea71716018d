/*
 * Single rows of table Card are validated, read and written here, along with the change records
 * kept for a later retry. A write tests its values first, then the connection, and only then
 * prepares and binds a statement on the shared connection. Whole records go through check() and
 * bindRecord(); an edit can instead be compared with its earlier state, so that only the differing
 * columns are tested and written. Work that spans two tables or several statements runs in one
 * transaction. Results come back through pointers, while the return value tells whether the
 * operation went through.
 */
#include "holders/CardStore.h"

#include "common/Schema.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "holders/CardCodec.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace CardStore {

namespace {

// Without frmSysLib the query belongs to no connection and cannot run anything, so each caller has
// ConnectionReady() succeed first.
QSqlQuery work() { return frmSysLib ? frmSysLib->adoDB() : QSqlQuery(); }

// Both limits are inclusive and shared by check() and checkChanged().
const QDate EarliestDay(1900, 1, 1);
const QDate LatestDay(9999, 12, 31);

// Serves both the INSERT and the UPDATE, which use the same placeholder names; a new column has to
// be added to both statements and here. The statement must be prepared before the call. Values are
// normalised on the way: an Enabled of 2 is stored as 0, and "00ab12cd" as "00AB12CD".
void bindRecord(QSqlQuery& q, const CardRecord& c) {
    const SqlDialect dialect(q.driver());
    q.bindValue(QStringLiteral(":CardNo"), c.CardNo);
    q.bindValue(QStringLiteral(":Enabled"), c.Enabled == 1 ? 1 : 0);
    q.bindValue(QStringLiteral(":CardID"), c.CardID.trimmed().toUpper());
    q.bindValue(QStringLiteral(":Staff"), c.Staff);
    q.bindValue(QStringLiteral(":Holder"), c.Holder);
    q.bindValue(QStringLiteral(":DepartmentNo"), c.DepartmentNo);
    q.bindValue(QStringLiteral(":PositionName"), c.PositionName);
    q.bindValue(QStringLiteral(":PIN"), c.PIN);
    q.bindValue(QStringLiteral(":UserDefinable1"), c.UserDefinable1);
    q.bindValue(QStringLiteral(":UserDefinable2"), c.UserDefinable2);
    q.bindValue(QStringLiteral(":Site"), c.Site);
    q.bindValue(QStringLiteral(":Area"), c.Area);
    q.bindValue(QStringLiteral(":StartDate"), dialect.dayValue(c.StartDate));
    q.bindValue(QStringLiteral(":ExpiredDate"), dialect.dayValue(c.ExpiredDate));
    q.bindValue(QStringLiteral(":Photo"), c.Photo);
    q.bindValue(QStringLiteral(":Description"), c.Description);
    q.bindValue(QStringLiteral(":ShowText"), c.ShowText);
}

// Relies on QueryFailed() returning false after it has reported the error, as the direct returns
// of its result elsewhere do.
bool execOne(QSqlQuery& q, QString* error) { return q.exec() || QueryFailed(q, error); }

// The texts as the columns receive them: without the half character that a line edit's length
// limit can leave at the end of a pasted or typed text.
CardRecord wholeTexts(CardRecord c) {
    // The parameter is a copy, so the caller's record stays unchanged. The leading :: picks the
    // global TextWidth, since the plain name means the column width in this namespace.
    for (QString* s : {&c.CardID, &c.Staff, &c.Holder, &c.PositionName, &c.UserDefinable1, &c.UserDefinable2, &c.Site,
                       &c.Area, &c.Photo, &c.Description, &c.ShowText})
        *s = ::TextWidth::whole(*s);
    return c;
}

} // namespace

// Returns the first fault in a fixed order: number, card ID, PIN, dates, texts, photo path. Text
// sizes are counted in UTF-16 units, so a character outside the basic plane takes two.
Fault check(const CardRecord& c) {
    if (c.CardNo < CardCodec::MinCardNo || c.CardNo > CardCodec::MaxCardNo)
        return Fault::CardNo;
    if (!CardCodec::isCardID(c.CardID))
        return Fault::CardID;
    if (c.PIN < 0 || c.PIN > CardCodec::MaxPin)
        return Fault::Pin;
    // Testing the start against the lower limit and the end against the upper one is enough,
    // because the end may not lie before the start; both days are thereby inside the limits. A
    // card valid for a single day passes.
    if (!c.StartDate.isValid() || !c.ExpiredDate.isValid() || c.StartDate < EarliestDay ||
        c.ExpiredDate > LatestDay || c.ExpiredDate < c.StartDate)
        return Fault::Dates;
    if (c.Staff.size() > StaffWidth || c.Holder.size() > TextWidth || c.PositionName.size() > TextWidth ||
        c.UserDefinable1.size() > TextWidth || c.UserDefinable2.size() > TextWidth || c.Site.size() > TextWidth ||
        c.Area.size() > TextWidth || c.Description.size() > DescriptionWidth || c.ShowText.size() > ShowTextWidth)
        return Fault::TextTooLong;
    if (c.Photo.size() > PhotoWidth)
        return Fault::PhotoPath;
    return Fault::None;
}

// Both days count as valid: with 1 May to 31 May the result is 1 on 31 May and 0 on 1 June. A
// cleared box or an invalid date gives 0 whatever the day.
int enabledByRule(const QDate& start, const QDate& expired, const QDate& today, bool box) {
    return box && start.isValid() && expired.isValid() && start <= today && expired >= today ? 1 : 0;
}

// Needs the list in ascending order. For 0, 1, 2, 2, 4 the 0 is skipped, 1 and 2 move n to 3, the
// second 2 is skipped and 4 stops the loop, giving 3. An empty list gives 1. When every number up
// to MaxCardNo is used the result is MaxCardNo + 1, so the caller must test it before using it.
int firstFreeCardNo(const QList<int>& ascending) {
    int n = 1;
    for (int no : ascending) {
        if (no < n)
            continue; // numbers below 1 and repeats do not close a gap
        if (no != n || n > CardCodec::MaxCardNo)
            break;
        ++n;
    }
    return n;
}

// *cardNo is 1 even after a failure, so it means something only when the function returns true.
// With all numbers taken it lies above the valid range, as in the list version.
bool firstFreeCardNo(int* cardNo, QString* error) {
    *cardNo = 1;
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.setForwardOnly(true);
    // The bounds are written into the statement as numbers, so a change of CardCodec::MaxCardNo
    // does not reach them. The ORDER BY is what the gap search depends on.
    if (!q.exec(QStringLiteral("SELECT CardNo FROM Card WHERE CardNo >= 1 AND CardNo <= 2000 ORDER BY CardNo")))
        return QueryFailed(q, error);
    QList<int> nos;
    nos.reserve(2000);
    while (q.next())
        nos << q.value(0).toInt();
    *cardNo = firstFreeCardNo(nos);
    return true;
}

// The return value says whether the question could be answered, and *found holds the answer; a
// false return does not mean that the number is free.
bool exists(int cardNo, bool* found, QString* error) {
    *found = false;
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM Card WHERE CardNo = :n"));
    q.bindValue(QStringLiteral(":n"), cardNo);
    if (!execOne(q, error))
        return false;
    *found = q.next() && q.value(0).toInt() > 0;
    return true;
}

// A missing card is no error: the result is true with *found false, and *c is left untouched. The
// column indexes below follow the order of the SELECT list and must move with it.
bool load(int cardNo, CardRecord* c, bool* found, QString* error) {
    *found = false;
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("SELECT CardNo, Enabled, CardID, Staff, Holder, DepartmentNo, PositionName, PIN, "
                             "UserDefinable1, UserDefinable2, Site, Area, StartDate, ExpiredDate, Photo, Description, "
                             "ShowText FROM Card WHERE CardNo = :n"));
    q.bindValue(QStringLiteral(":n"), cardNo);
    if (!execOne(q, error))
        return false;
    if (!q.next())
        return true;
    *found = true;
    const auto text = [&q](int i) { return q.value(i).toString().trimmed(); };
    c->CardNo = q.value(0).toInt();
    c->Enabled = q.value(1).toInt();
    c->CardID = text(2);
    c->Staff = text(3);
    c->Holder = text(4);
    c->DepartmentNo = q.value(5).toInt();
    c->PositionName = text(6);
    c->PIN = q.value(7).toInt();
    c->UserDefinable1 = text(8);
    c->UserDefinable2 = text(9);
    c->Site = text(10);
    c->Area = text(11);
    c->StartDate = SqlDialect::toDate(q.value(12));
    c->ExpiredDate = SqlDialect::toDate(q.value(13));
    c->Photo = text(14);
    c->Description = text(15);
    // Unlike the other texts this one is not trimmed, so spaces at its ends survive loading and
    // saving.
    c->ShowText = q.value(16).toString();
    return true;
}

// A false return has three meanings: values out of range and a database failure both fill *error,
// while a number already in use sets *taken and leaves *error alone. Callers should therefore look
// at *taken first.
bool insert(const CardRecord& c, bool* taken, QString* error) {
    *taken = false;
    if (check(c) != Fault::None) {
        if (error)
            *error = QStringLiteral("card record out of range");
        return false;
    }
    bool found = false;
    if (!exists(c.CardNo, &found, error))
        return false;
    if (found) {
        *taken = true;
        return false;
    }
    QSqlQuery q = work();
    q.prepare(QStringLiteral(
        "INSERT INTO Card (CardNo, Enabled, CardID, Staff, Holder, DepartmentNo, PositionName, PIN, UserDefinable1, "
        "UserDefinable2, Site, Area, StartDate, ExpiredDate, Photo, Description, ShowText) VALUES (:CardNo, :Enabled, "
        ":CardID, :Staff, :Holder, :DepartmentNo, :PositionName, :PIN, :UserDefinable1, :UserDefinable2, :Site, :Area, "
        ":StartDate, :ExpiredDate, :Photo, :Description, :ShowText)"));
    bindRecord(q, wholeTexts(c));
    return execOne(q, error);
}

// Writes every column of the record, so all its values must be within the limits, including those
// the operator did not touch; updateChanged() is the milder way. Success means that the statement
// ran, not that a row with this number was there.
bool update(const CardRecord& c, QString* error) {
    if (check(c) != Fault::None) {
        if (error)
            *error = QStringLiteral("card record out of range");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral(
        "UPDATE Card SET Enabled = :Enabled, CardID = :CardID, Staff = :Staff, Holder = :Holder, DepartmentNo = "
        ":DepartmentNo, PositionName = :PositionName, PIN = :PIN, UserDefinable1 = :UserDefinable1, UserDefinable2 = "
        ":UserDefinable2, Site = :Site, Area = :Area, StartDate = :StartDate, ExpiredDate = :ExpiredDate, Photo = "
        ":Photo, Description = :Description, ShowText = :ShowText WHERE CardNo = :CardNo"));
    bindRecord(q, wholeTexts(c));
    return execOne(q, error);
}

// Compares the record before (b) with the one after (a) and tests only what differs, so a row that
// already holds a value outside the limits can still be edited elsewhere: a stored PIN above
// MaxPin does not block a new Holder. The card number is the exception; it is tested in any case
// and may not change.
Fault checkChanged(const CardRecord& b, const CardRecord& a) {
    if (a.CardNo < CardCodec::MinCardNo || a.CardNo > CardCodec::MaxCardNo || a.CardNo != b.CardNo)
        return Fault::CardNo;
    if (a.CardID != b.CardID && !CardCodec::isCardID(a.CardID))
        return Fault::CardID;
    if (a.PIN != b.PIN && (a.PIN < 0 || a.PIN > CardCodec::MaxPin))
        return Fault::Pin;
    // Each day is held against both limits here, because one date can change alone and the order
    // test below may then not run.
    const auto dayOk = [](const QDate& d) { return d.isValid() && d >= EarliestDay && d <= LatestDay; };
    const bool startChanged = a.StartDate != b.StartDate, endChanged = a.ExpiredDate != b.ExpiredDate;
    if ((startChanged && !dayOk(a.StartDate)) || (endChanged && !dayOk(a.ExpiredDate)))
        return Fault::Dates;
    // One changed date is enough to compare the pair, so a new end is also tested against the old
    // start. If the unchanged date is invalid the comparison is skipped, which lets the other one
    // be corrected first.
    if ((startChanged || endChanged) && a.StartDate.isValid() && a.ExpiredDate.isValid() &&
        a.ExpiredDate < a.StartDate)
        return Fault::Dates;
    // A text that was already too long passes as long as it stays exactly the same; any change to
    // it must bring it within the width.
    const auto tooWide = [](const QString& after, const QString& before, int width) {
        return after != before && after.size() > width;
    };
    if (tooWide(a.Staff, b.Staff, StaffWidth) || tooWide(a.Holder, b.Holder, TextWidth) ||
        tooWide(a.PositionName, b.PositionName, TextWidth) || tooWide(a.UserDefinable1, b.UserDefinable1, TextWidth) ||
        tooWide(a.UserDefinable2, b.UserDefinable2, TextWidth) || tooWide(a.Site, b.Site, TextWidth) ||
        tooWide(a.Area, b.Area, TextWidth) || tooWide(a.Description, b.Description, DescriptionWidth) ||
        tooWide(a.ShowText, b.ShowText, ShowTextWidth))
        return Fault::TextTooLong;
    if (tooWide(a.Photo, b.Photo, PhotoWidth))
        return Fault::PhotoPath;
    return Fault::None;
}

bool updateChanged(const CardRecord& b, const CardRecord& after, QString* error) {
    // The texts are cleaned before the comparison, so the values tested are the ones that get
    // written. The earlier record is not cleaned, and a half character stored at the end of a text
    // therefore shows up as a change and is removed.
    const CardRecord a = wholeTexts(after);
    if (checkChanged(b, a) != Fault::None) {
        if (error)
            *error = QStringLiteral("card record out of range");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    const SqlDialect dialect(q.driver());
    QStringList sets;
    QVariantList values;
    // Both lists grow together, which keeps the nth placeholder matched with the nth value. The
    // names come from the constants below, so the statement text holds no entered data.
    const auto column = [&](bool changed, const char* name, const QVariant& value) {
        if (!changed)
            return;
        sets << QLatin1String(name) + QStringLiteral(" = ?");
        values << value;
    };
    column(a.Enabled != b.Enabled, "Enabled", a.Enabled == 1 ? 1 : 0);
    column(a.CardID != b.CardID, "CardID", a.CardID.trimmed().toUpper());
    column(a.Staff != b.Staff, "Staff", a.Staff);
    column(a.Holder != b.Holder, "Holder", a.Holder);
    column(a.DepartmentNo != b.DepartmentNo, "DepartmentNo", a.DepartmentNo);
    column(a.PositionName != b.PositionName, "PositionName", a.PositionName);
    column(a.PIN != b.PIN, "PIN", a.PIN);
    column(a.UserDefinable1 != b.UserDefinable1, "UserDefinable1", a.UserDefinable1);
    column(a.UserDefinable2 != b.UserDefinable2, "UserDefinable2", a.UserDefinable2);
    column(a.Site != b.Site, "Site", a.Site);
    column(a.Area != b.Area, "Area", a.Area);
    column(a.StartDate != b.StartDate, "StartDate", dialect.dayValue(a.StartDate));
    column(a.ExpiredDate != b.ExpiredDate, "ExpiredDate", dialect.dayValue(a.ExpiredDate));
    column(a.Photo != b.Photo, "Photo", a.Photo);
    column(a.Description != b.Description, "Description", a.Description);
    column(a.ShowText != b.ShowText, "ShowText", a.ShowText);
    // With nothing changed there would be no SET list to write, so this counts as success without
    // a statement.
    if (sets.isEmpty())
        return true;
    // If Holder and PIN differ the text is "UPDATE Card SET Holder = ?, PIN = ? WHERE CardNo = ?".
    // The card number has to be bound last, after all column values.
    q.prepare(QStringLiteral("UPDATE Card SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE CardNo = ?"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    q.addBindValue(a.CardNo);
    return execOne(q, error);
}

bool setEnabled(int cardNo, int enabled, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("UPDATE Card SET Enabled = :e WHERE CardNo = :n"));
    q.bindValue(QStringLiteral(":e"), enabled == 1 ? 1 : 0);
    q.bindValue(QStringLiteral(":n"), cardNo);
    return execOne(q, error);
}

// A path that is too long is refused rather than cut, since a shortened path would point to
// another file or to none.
bool setPhoto(int cardNo, const QString& path, QString* error) {
    if (path.size() > PhotoWidth) {
        if (error)
            *error = QStringLiteral("photo path longer than %1 characters").arg(PhotoWidth);
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("UPDATE Card SET Photo = :p WHERE CardNo = :n"));
    q.bindValue(QStringLiteral(":p"), path);
    q.bindValue(QStringLiteral(":n"), cardNo);
    return execOne(q, error);
}

// Takes over only what a controller knows about a card, leaving the holder's details alone. The
// values get the same limits and the same upper-case form as in a full save.
bool setFromController(int cardNo, const QString& cardID, int pin, int enabled, QString* error) {
    if (!CardCodec::isCardID(cardID) || pin < 0 || pin > CardCodec::MaxPin) {
        if (error)
            *error = QStringLiteral("card values out of range");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("UPDATE Card SET CardID = :id, PIN = :pin, Enabled = :e WHERE CardNo = :n"));
    q.bindValue(QStringLiteral(":id"), cardID.trimmed().toUpper());
    q.bindValue(QStringLiteral(":pin"), pin);
    q.bindValue(QStringLiteral(":e"), enabled == 1 ? 1 : 0);
    q.bindValue(QStringLiteral(":n"), cardNo);
    return execOne(q, error);
}

// The access rows and the card go in one transaction, committed only after both deletes ran, so
// that no access row is left pointing to a card that is gone. A card without access rows is
// removed just the same.
bool remove(int cardNo, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        if (error)
            *error = tx.errorText();
        return false;
    }
    for (const char* sql : {"DELETE FROM CardGroup WHERE CardNo = :n", "DELETE FROM Card WHERE CardNo = :n"}) {
        QSqlQuery q = work();
        q.prepare(QLatin1String(sql));
        q.bindValue(QStringLiteral(":n"), cardNo);
        if (!q.exec())
            return QueryFailed(q, error);
    }
    return tx.commit(error);
}

// Disables the card and writes the change record in one transaction, so that neither is kept
// without the other. The holder's name is read from the row for the record; if there is no such
// card it stays empty.
bool keepForRetry(int cardNo, const QString& changeText, const QDateTime& when, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        if (error)
            *error = tx.errorText();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE Card SET Enabled = 0 WHERE CardNo = ?"));
    q.addBindValue(cardNo);
    bool ok = q.exec();
    QString holder;
    if (ok) {
        q.prepare(QStringLiteral("SELECT Holder FROM Card WHERE CardNo = ?"));
        q.addBindValue(cardNo);
        ok = q.exec();
        if (ok && q.next())
            holder = q.value(0).toString().trimmed();
    }
    if (!ok)
        QueryFailed(q, error);
    q.finish();
    // The && skips the record after an earlier failure, and the commit is reached only when both
    // steps succeeded.
    ok = ok && insertChangeRecord(db, cardNo, holder, changeText, when, error);
    return ok && tx.commit(error);
}

// Works on the connection it is given and does not commit, so within keepForRetry() it is part of
// that transaction. The caller must have made sure that the connection is ready.
bool insertChangeRecord(QSqlDatabase& db, int cardNo, const QString& holder, const QString& content,
                        const QDateTime& when, QString* error) {
    const SqlDialect dialect(db);
    QSqlQuery q(db);
    int next = 1;
    if (!q.exec(QStringLiteral("SELECT MAX(ChangeLogNo) FROM CardGroupScheduleLog")))
        return QueryFailed(q, error);
    // MAX over an empty table yields one row holding NULL, which toInt() reads as 0, so the first
    // record gets number 1; after 41 comes 42.
    if (q.next())
        next = q.value(0).toInt() + 1;
    q.finish();
    return Schema::insertRow(db, QStringLiteral("CardGroupScheduleLog"),
                             {{QStringLiteral("ChangeLogNo"), next},
                              {QStringLiteral("ChangeDate"), dialect.dayValue(when.date())},
                              {QStringLiteral("ChangeTime"), dialect.dateTimeValue(when)},
                              {QStringLiteral("CardNo"), cardNo},
                              {QStringLiteral("Holder"), holder},
                              {QStringLiteral("ChangeContent"), content}},
                             error);
}

// Builds the record in memory only: card 7 becomes "Staff #7", "Holder #7" and "Card #7", with the
// holder's text also as ShowText. The dates, the department and the remaining fields keep what
// CardRecord starts with, and the number is not tested here.
CardRecord defaults(int cardNo) {
    CardRecord c;
    c.CardNo = cardNo;
    c.Staff = QStringLiteral("Staff #%1").arg(cardNo);
    c.Holder = QStringLiteral("Holder #%1").arg(cardNo);
    c.Description = QStringLiteral("Card #%1").arg(cardNo);
    c.ShowText = c.Holder;
    c.PIN = 6394;
    c.Enabled = 1;
    return c;
}

} // namespace CardStore
