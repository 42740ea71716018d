/*
 * Reads and writes the SystemUser and SystemUserLevel tables over the shared frmSysLib connection
 * and decides whether an ID and password are accepted. LoginOperator and ConfirmOperator both find
 * the operator by ID and then check the password; the login sets the current-operator globals,
 * while the confirmation can also ask OperatorRight for one right of the operator's level. A
 * level's rights travel as a bare list of numbers in RightColumns() order, so ReadLevel,
 * OperatorRight and SaveLevel all depend on that one order.
 */
#include "common/Operators.h"

#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "common/UserLog.h"
#include "platform/PasswordHash.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcOperators, "orvale.common.operators")

namespace {

bool fail(const QSqlQuery& query, QString* error) {
    qCWarning(lcOperators) << query.lastError().text();
    return QueryFailed(query, error);
}

// Positions 0 to 4 follow the column order of OperatorColumns, so the two must change together;
// UserPass comes before UserName here, unlike in the struct.
OperatorRecord readOperator(const QSqlQuery& q) {
    OperatorRecord op;
    op.UserNo = q.value(0).toInt();
    op.UserLevelNo = q.value(1).toInt();
    op.UserId = q.value(2).toString().trimmed();
    op.UserPass = q.value(3).toString().trimmed();
    op.UserName = q.value(4).toString().trimmed();
    return op;
}

const QString OperatorColumns = QStringLiteral("SELECT UserNo, UserLevelNo, UserId, UserPass, UserName FROM SystemUser ");

// Collects the first column in row order. An empty list alone does not tell an empty table from a
// failed read; *ok does, and it turns true only after the rows were read.
QList<int> numbers(const QString& sql, QString* error, bool* ok) {
    QList<int> list;
    *ok = false;
    if (!ConnectionReady(error))
        return list;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(sql)) {
        fail(q, error);
        return list;
    }
    while (q.next())
        list.append(q.value(0).toInt());
    *ok = true;
    return list;
}


// A new register row under the first free number; returns that number, or 0 on failure.
// idPattern (when given) and namePattern take the number for the row's first ID and name.
int addFirstFree(const QString& numbersSql, const QString& insertSql, const QString& idPattern,
                 const QString& namePattern, QString* error) {
    bool ok = false;
    // A failed read gives an empty list, for which FirstFreeNumber answers 1. That number means
    // nothing, so ok is tested before a row is inserted.
    const int i = FirstFreeNumber(numbers(numbersSql, error, &ok));
    if (!ok)
        return 0;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(insertSql)) {
        fail(q, error);
        return 0;
    }
    q.bindValue(QStringLiteral(":No"), i);
    // The insert for levels has no :Id placeholder, so its pattern is empty and nothing is bound.
    // For i = 3 the operator patterns give "user3" and "User #3".
    if (!idPattern.isEmpty())
        q.bindValue(QStringLiteral(":Id"), idPattern.arg(i));
    q.bindValue(QStringLiteral(":Name"), namePattern.arg(i));
    if (!q.exec()) {
        fail(q, error);
        return 0;
    }
    return i;
}

} // namespace

// The rows are compared here and not in a WHERE clause, since TextWidth::whole has to be applied
// to both sides. The first match ends the search: when two operators share an ID, the password of
// the one with the higher UserNo is never tried. *out is written only on Found.
Lookup FindOperatorById(const QString& id, OperatorRecord* out, QString* error) {
    if (!ConnectionReady(error))
        return Lookup::DatabaseError;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(OperatorColumns + QStringLiteral("ORDER BY UserNo"))) {
        fail(q, error);
        return Lookup::DatabaseError;
    }
    // Both without the half character that a field's length limit can leave: an ID pasted at
    // the limit of the login's field is the ID the register stored from the same paste.
    const QString wanted = TextWidth::whole(id).trimmed();
    while (q.next()) {
        if (TextWidth::whole(q.value(2).toString()).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            *out = readOperator(q);
            return Lookup::Found;
        }
    }
    return Lookup::NotFound;
}

Lookup FindOperatorByNo(int userNo, OperatorRecord* out, QString* error) {
    if (!ConnectionReady(error))
        return Lookup::DatabaseError;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(OperatorColumns + QStringLiteral("WHERE UserNo = :UserNo"))) {
        fail(q, error);
        return Lookup::DatabaseError;
    }
    q.bindValue(QStringLiteral(":UserNo"), userNo);
    if (!q.exec()) {
        fail(q, error);
        return Lookup::DatabaseError;
    }
    if (!q.next())
        return Lookup::NotFound;
    *out = readOperator(q);
    return Lookup::Found;
}

bool SetOperatorPassword(int userNo, const QString& password, QString* error) {
    if (password.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("empty password");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    const QString hashed = PasswordHash::hash(password);
    // An empty hash means that hashing failed. Writing it would replace the operator's password by
    // the empty value that AddOperator stores for no password.
    if (hashed.isEmpty()) {
        if (error)
            *error = QStringLiteral("the password could not be hashed");
        return false;
    }
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(QStringLiteral("UPDATE SystemUser SET UserPass = :UserPass WHERE UserNo = :UserNo")))
        return fail(q, error);
    q.bindValue(QStringLiteral(":UserPass"), hashed);
    q.bindValue(QStringLiteral(":UserNo"), userNo);
    return q.exec() || fail(q, error);
}

// YesPlain accepts the operator and also rewrites the row as a hash, so checking a password can
// write to the database. op is const and keeps the older plain value even after the row has
// changed.
bool VerifyOperatorPassword(const OperatorRecord& op, const QString& typed) {
    switch (PasswordHash::verify(typed, op.UserPass)) {
    case PasswordHash::Match::Yes:
        return true;
    case PasswordHash::Match::YesPlain: {
        QString error;
        if (!SetOperatorPassword(op.UserNo, typed, &error))
            qCWarning(lcOperators) << "older password of operator" << op.UserNo << "kept, hash not written:" << error;
        return true;
    }
    case PasswordHash::Match::No:
        break;
    }
    return false;
}

// The checks run from ID to password to right, and the log entry is written only after the last
// one passed. An unknown ID and a wrong password give the same Refused; a failed lookup of the ID
// gives DatabaseError.
LoginOutcome ConfirmOperator(const QString& id, const QString& password, const QString& logTag,
                             const QString& rightColumn) {
    OperatorRecord op;
    const Lookup found = FindOperatorById(id, &op);
    if (found == Lookup::DatabaseError)
        return LoginOutcome::DatabaseError;
    if (found == Lookup::NotFound || !VerifyOperatorPassword(op, password))
        return LoginOutcome::Refused;
    if (!rightColumn.isEmpty()) {
        int right = 0;
        QString error;
        if (!OperatorRight(op, rightColumn, &right, &error)) {
            qCWarning(lcOperators) << "right" << rightColumn << "not read:" << error;
            return LoginOutcome::DatabaseError;
        }
        // Only the lowest bit decides: right values 1 and 3 pass, 0 and 2 are refused. A level
        // that no longer exists yields 0 and is refused here too.
        if ((right & 1) == 0)
            return LoginOutcome::Refused;
    }
    LogUserRun(logTag);
    return LoginOutcome::Accepted;
}

LoginOutcome LoginOperator(const QString& id, const QString& password, bool passwordUsable) {
    OperatorRecord op;
    const Lookup found = FindOperatorById(id, &op);
    // passwordUsable is tested before the password, so an unusable one is never compared and
    // cannot trigger the rewrite in VerifyOperatorPassword.
    if (found == Lookup::Found && passwordUsable && VerifyOperatorPassword(op, password)) {
        CurrentUserNo = op.UserNo;
        CurrentUserId = op.UserId;
        CurrentUserName = op.UserName;
        LogUserRun(QStringLiteral("Login"));
        return LoginOutcome::Accepted;
    }
    // A wrong stored ID or password is tried once only.
    QString error;
    // A database error comes through here as well, so the automatic login is also switched off
    // when the ID could not be looked up. Failing to switch it off is only logged and leaves the
    // outcome unchanged.
    if (!Settings::SwitchOffAutoLogin(&error))
        qCWarning(lcOperators) << "AutoLogin not switched off:" << error;
    return found == Lookup::DatabaseError ? LoginOutcome::DatabaseError : LoginOutcome::Refused;
}

// Counts along with the list and stops at the first gap: {1, 2, 4} gives 3, {1, 2, 3} runs to the
// end and gives 4, and an empty list gives 1. It relies on ascending order without duplicates.
int FirstFreeNumber(const QList<int>& ascending) {
    int i = 1;
    for (int n : ascending) {
        if (n != i)
            break;
        ++i;
    }
    return i;
}

QList<int> OperatorNumbers(QString* error) {
    bool ok = false;
    return numbers(QStringLiteral("SELECT UserNo FROM SystemUser ORDER BY UserNo"), error, &ok);
}

int AddOperator(QString* error) {
    // No password until one is typed: such an operator cannot log in yet.
    return addFirstFree(QStringLiteral("SELECT UserNo FROM SystemUser ORDER BY UserNo"),
                        QStringLiteral("INSERT INTO SystemUser (UserNo, UserLevelNo, UserId, UserPass, UserName) "
                                       "VALUES (:No, 1, :Id, '', :Name)"),
                        QStringLiteral("user%1"), QStringLiteral("User #%1"), error);
}

namespace {

bool deleteUnlessLast(const QString& table, const QString& key, int value, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
        return fail(q, error);
    if (q.value(0).toInt() <= 1) {
        if (error)
            *error = QStringLiteral("the last row of %1 stays").arg(table);
        return false;
    }
    q.finish();
    if (!q.prepare(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = :No")))
        return fail(q, error);
    q.bindValue(QStringLiteral(":No"), value);
    if (!q.exec())
        return fail(q, error);
    // False when no row had that number, and the error text is not set in that case. A driver that
    // cannot count reports -1, which passes as deleted.
    return q.numRowsAffected() != 0;
}

} // namespace

bool DeleteOperator(int userNo, QString* error) {
    return deleteUnlessLast(QStringLiteral("SystemUser"), QStringLiteral("UserNo"), userNo, error);
}

// op.UserPass is ignored: the stored password changes only through newPassword, which
// SetOperatorPassword hashes inside the transaction opened here.
bool SaveOperator(const OperatorRecord& op, const QString& newPassword, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.began(error))
        return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("UPDATE SystemUser SET UserId = :UserId, UserName = :UserName, "
                                       "UserLevelNo = :UserLevelNo WHERE UserNo = :UserNo"));
    if (ok) {
        q.bindValue(QStringLiteral(":UserId"), TextWidth::whole(op.UserId).trimmed());
        q.bindValue(QStringLiteral(":UserName"), TextWidth::whole(op.UserName).trimmed());
        q.bindValue(QStringLiteral(":UserLevelNo"), op.UserLevelNo);
        q.bindValue(QStringLiteral(":UserNo"), op.UserNo);
        ok = q.exec();
    }
    if (!ok)
        fail(q, error);
    q.finish();
    // A blank newPassword is skipped, because SetOperatorPassword would refuse it and the new name
    // and level would then not be committed either.
    if (ok && !newPassword.trimmed().isEmpty())
        ok = SetOperatorPassword(op.UserNo, newPassword, error);
    // All or nothing: a name without its password (or the reverse) is not half-written.
    return ok && tx.commit(error);
}

QList<int> LevelNumbers(QString* error) {
    bool ok = false;
    return numbers(QStringLiteral("SELECT UserLevelNo FROM SystemUserLevel ORDER BY UserLevelNo"), error, &ok);
}

// Only number and name are inserted, so each right takes the default of its column, '1' in the
// table that Schema describes.
int AddLevel(QString* error) {
    return addFirstFree(QStringLiteral("SELECT UserLevelNo FROM SystemUserLevel ORDER BY UserLevelNo"),
                        QStringLiteral("INSERT INTO SystemUserLevel (UserLevelNo, UserLevelName) VALUES (:No, :Name)"),
                        QString(), QStringLiteral("Level #%1"), error);
}

bool DeleteLevel(int levelNo, QString* error) {
    return deleteUnlessLast(QStringLiteral("SystemUserLevel"), QStringLiteral("UserLevelNo"), levelNo, error);
}

// The position in this list is the index into LevelRecord::rights, for example 0 for MainSystem
// and 12 for GlobalParameter. Schema::rightColumns() holds the same 43 names in another order,
// which is fine because the SQL names its columns. A name found only here would make ReadLevel
// fail.
const QList<RightColumn>& RightColumns() {
    static const QList<RightColumn> columns = {
        {"MainSystem", 0}, {"ChangePassword", 0}, {"PrintSetup", 0}, {"SystemExit", 0}, {"OpenDoor", 0},
        {"RemoteOpenDoor", 0}, {"RemoteCloseDoor", 0}, {"EmergencyOpen", 0}, {"EmergencyClose", 0},
        {"ViewScreen", 0}, {"AlarmStop", 0}, {"AlarmOk", 0},
        {"GlobalParameter", 1}, {"ControllerParameter", 1}, {"TimeZoneGroup", 1}, {"Holiday", 1},
        {"ControllerCopy", 1}, {"ControllerProcess", 1}, {"CardHolder", 1}, {"CardProcess", 1},
        {"EmergencyGroup", 1}, {"AlarmType", 1}, {"Department", 1}, {"Area", 1}, {"Site", 1},
        {"HolderInOut", 2}, {"DoorData", 2}, {"AlarmData", 2}, {"CommunicationError", 2}, {"RemoteLog", 2},
        {"UserLog", 2},
        {"LanguageSelect", 3}, {"SystemUser", 3}, {"SystemUserLevel", 3}, {"SystemParameter", 3},
        {"DatabaseParameter", 3}, {"ExportParameter", 3}, {"CommunicationParameter", 3}, {"LanguageEdit", 3},
        {"IOStatus", 3}, {"DatabaseDelete", 3}, {"ExportTransaction", 3}, {"DesignMode", 3}};
    return columns;
}

bool ReadLevel(int levelNo, LevelRecord* out, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QStringList cols;
    for (const RightColumn& c : RightColumns())
        cols << QLatin1String(c.column);
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(QStringLiteral("SELECT UserLevelNo, UserLevelName, ") + cols.join(QStringLiteral(", ")) +
                   QStringLiteral(" FROM SystemUserLevel WHERE UserLevelNo = :No")))
        return fail(q, error);
    q.bindValue(QStringLiteral(":No"), levelNo);
    if (!q.exec())
        return fail(q, error);
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("no user level %1").arg(levelNo);
        return false;
    }
    out->UserLevelNo = q.value(0).toInt();
    out->UserLevelName = q.value(1).toString().trimmed();
    out->rights.clear();
    // Columns 0 and 1 are number and name, so right i is at i + 2: MainSystem at 2, the last of
    // the 43 at 44. A NULL reads as 0.
    for (int i = 0; i < cols.size(); ++i)
        out->rights.append(q.value(i + 2).toInt());
    return true;
}

bool OperatorRight(const OperatorRecord& op, const QString& rightColumn, int* value, QString* error) {
    *value = 0;
    int index = -1;
    for (int i = 0; i < RightColumns().size(); ++i)
        if (rightColumn.compare(QLatin1String(RightColumns()[i].column), Qt::CaseInsensitive) == 0)
            index = i;
    // An unknown name is an error and not a right of 0, so ConfirmOperator logs a misspelt column
    // instead of just refusing the operator.
    if (index < 0) {
        if (error)
            *error = QStringLiteral("SystemUserLevel has no column %1").arg(rightColumn);
        return false;
    }
    if (LevelNumbers(error).contains(op.UserLevelNo)) {
        LevelRecord level;
        if (!ReadLevel(op.UserLevelNo, &level, error))
            return false;
        *value = level.rights.value(index);
    }
    return true; // a level that no longer exists grants nothing
}

bool SaveLevel(const LevelRecord& level, QString* error) {
    if (!ConnectionReady(error))
        return false;
    const QList<RightColumn>& columns = RightColumns();
    // The binding loop indexes level.rights by column position, so a shorter list would be read
    // past its end.
    if (level.rights.size() != columns.size()) {
        if (error)
            *error = QStringLiteral("incomplete user level");
        return false;
    }
    // Each right gets its own placeholder, :r0 to :r42, and the binding loop below builds the same
    // names from the same positions.
    QStringList sets{QStringLiteral("UserLevelName = :Name")};
    for (int i = 0; i < columns.size(); ++i)
        sets << QStringLiteral("%1 = :r%2").arg(QLatin1String(columns[i].column)).arg(i);
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(QStringLiteral("UPDATE SystemUserLevel SET ") + sets.join(QStringLiteral(", ")) +
                   QStringLiteral(" WHERE UserLevelNo = :No")))
        return fail(q, error);
    // 20 is the width of UserLevelName in Schema; a longer name is cut, not refused.
    q.bindValue(QStringLiteral(":Name"), TextWidth::cut(level.UserLevelName.trimmed(), 20));
    for (int i = 0; i < columns.size(); ++i)
        q.bindValue(QStringLiteral(":r%1").arg(i), level.rights[i]);
    q.bindValue(QStringLiteral(":No"), level.UserLevelNo);
    return q.exec() || fail(q, error);
}
