#include "console/PlanRows.h"

#include "common/Schema.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

#include <functional>

namespace PlanRows {

namespace {

// The tables besides MapData whose rows carry a plan's number. Renumbering and deleting both walk
// this list, so a further table keyed by MapNo has to be added here or its rows would stay under
// the old number.
const char* const UnitTables[] = {"ControllerUnit", "ControllerParameter", "ControllerTimeZoneGroup", "LinkUnit"};

// Without frmSysLib this is an invalid connection, which is not open, so inTransaction reports it
// as a missing connection.
QSqlDatabase connection() {
    return frmSysLib ? frmSysLib->adoConn : QSqlDatabase();
}

// The keys of values are the placeholder names with their colon. error must not be null here;
// inTransaction supplies its own string for that. A statement that matches no row still counts as
// success.
bool exec(const QSqlDatabase& db, const QString& sql, const QVariantMap& values, QString* error) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

// Runs work in one transaction: committed when it succeeds, rolled back otherwise.
bool inTransaction(const std::function<bool(const QSqlDatabase&, QString*)>& work, QString* error) {
    QSqlDatabase db = connection();
    QString reason;
    if (!db.isOpen()) {
        reason = QStringLiteral("no database connection");
    } else if (ScopedTransaction tx(db); !tx.active()) {
        reason = tx.errorText();
    } else if (work(db, &reason) && tx.commit(&reason)) {
        return true;
    } else if (reason.isEmpty()) {
        reason = db.lastError().text();
    }
    if (error)
        *error = reason;
    return false;
}

// The ascending order matters: AddPlan walks the list backwards and DeletePlan forwards to find a
// free number for each move.
bool planNumbers(const QSqlDatabase& db, QList<int>* out, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(" SELECT MapNo FROM MapData Order by MapNo "))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        out->append(q.value(0).toInt());
    return true;
}

// Gives plan oldNo the number newNo, its rows with it (LinkMapNo is left alone).
bool renumber(const QSqlDatabase& db, int oldNo, int newNo, QString* error) {
    // newNo must not belong to another plan at this moment. The rows are found by MapNo alone, so
    // two plans under one number could not be separated again.
    const QVariantMap v{{QStringLiteral(":NewMapNo"), newNo}, {QStringLiteral(":MapNo"), oldNo}};
    for (const char* table : UnitTables)
        if (!exec(db, QStringLiteral(" UPDATE %1 SET MapNo=:NewMapNo WHERE MapNo=:MapNo ").arg(QLatin1String(table)), v,
                  error))
            return false;
    return exec(db, QStringLiteral(" UPDATE MapData SET MapNo=:NewMapNo WHERE MapNo=:MapNo "), v, error);
}

bool insertPlan(const QSqlDatabase& db, int mapNo, const QString& mapName, const QString& mapFile,
                const QString& description, QString* error) {
    const QVariantMap row{{QStringLiteral("MapNo"), mapNo},
                          {QStringLiteral("MapName"), mapName},
                          {QStringLiteral("MapFile"), mapFile},
                          {QStringLiteral("Description"), description}};
    return Schema::insertRow(db, QStringLiteral("MapData"), row, error);
}

} // namespace

// With plans 1, 2 and 3, adding number 2 first turns links to 2 and 3 into links to 3 and 4. Then
// plan 3 becomes 4, plan 2 becomes 3, and the new row takes the free number 2.
bool AddPlan(int mapNo, const QString& mapName, const QString& mapFile, const QString& description, QString* error) {
    return inTransaction(
        [&](const QSqlDatabase& db, QString* reason) {
            QList<int> plans;
            if (!planNumbers(db, &plans, reason))
                return false;
            if (!exec(db, QStringLiteral(" UPDATE LinkUnit SET LinkMapNo=LinkMapNo+1 WHERE LinkMapNo>=:MapNo "),
                      {{QStringLiteral(":MapNo"), mapNo}}, reason))
                return false;
            // The highest first, so that no two plans share a number at any moment.
            for (auto it = plans.crbegin(); it != plans.crend(); ++it)
                if (*it >= mapNo && !renumber(db, *it, *it + 1, reason))
                    return false;
            return insertPlan(db, mapNo, mapName, mapFile, description, reason);
        },
        error);
}

// With plans 1 to 4, deleting 2 leaves 1, 3 and 4, which gives the moves 3 to 2 and 4 to 3. Links
// to plan 2 are set to 0 before any renumbering, since afterwards the number 2 means the former
// plan 3.
bool DeletePlan(int mapNo, QString* error) {
    return inTransaction(
        [&](const QSqlDatabase& db, QString* reason) {
            const QVariantMap v{{QStringLiteral(":MapNo"), mapNo}};
            if (!exec(db, QStringLiteral(" DELETE FROM MapData WHERE MapNo=:MapNo "), v, reason))
                return false;
            for (const char* table : UnitTables)
                if (!exec(db, QStringLiteral(" DELETE FROM %1 WHERE MapNo=:MapNo ").arg(QLatin1String(table)), v,
                          reason))
                    return false;
            // Links follow their plan's new number; those to the deleted plan lead nowhere.
            if (!exec(db, QStringLiteral(" UPDATE LinkUnit SET LinkMapNo=0 WHERE LinkMapNo=:MapNo "), v, reason))
                return false;
            QList<int> plans;
            if (!planNumbers(db, &plans, reason))
                return false;
            QList<QPair<int, int>> moves; // old, new
            int k = 1;
            // The new number is the place in the sorted list, so older gaps close as well: plans
            // 1, 4 and 7 give the moves 4 to 2 and 7 to 3.
            for (const int old : std::as_const(plans)) {
                if (old != k)
                    moves << qMakePair(old, k);
                ++k;
            }
            // In the example of plans 3 and 4 moving down, links to 3 become -2 and links to 4
            // become -3. The sign change below makes them 2 and 3.
            for (const auto& [old, now] : std::as_const(moves))
                if (!exec(db, QStringLiteral(" UPDATE LinkUnit SET LinkMapNo=:NewMapNo WHERE LinkMapNo=:MapNo "),
                          {{QStringLiteral(":NewMapNo"), -now}, {QStringLiteral(":MapNo"), old}}, reason))
                    return false;
            // Negative marks keep a link from being renumbered twice; they are made positive here.
            if (!moves.isEmpty() &&
                !exec(db, QStringLiteral(" UPDATE LinkUnit SET LinkMapNo=-LinkMapNo WHERE LinkMapNo<0 "), {}, reason))
                return false;
            // The moves run in ascending order. With numbers from 1 up, each target is either the
            // deleted plan's number, an old gap, or a number that an earlier move has just
            // vacated.
            for (const auto& [old, now] : std::as_const(moves))
                if (!renumber(db, old, now, reason))
                    return false;
            return true;
        },
        error);
}

// These are two plain reads outside inTransaction. When the second one fails, *controllers has
// already been set, so the counts are meaningful only when the result is true.
bool CountUnits(int mapNo, int* controllers, int* links, QString* error) {
    QSqlDatabase db = connection();
    for (auto [table, out] : {std::pair{"ControllerUnit", controllers}, std::pair{"LinkUnit", links}}) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(" SELECT COUNT(*) FROM %1 WHERE MapNo=:MapNo ").arg(QLatin1String(table)));
        q.bindValue(QStringLiteral(":MapNo"), mapNo);
        if (!q.exec() || !q.next()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        *out = q.value(0).toInt();
    }
    return true;
}

bool RewritePlanRow(int mapNo, const QString& mapName, const QString& mapFile, const QString& description,
                    QString* error) {
    // Deleted and written again in one transaction: a refused text does not cost the plan its row.
    return inTransaction(
        [&](const QSqlDatabase& db, QString* reason) {
            // The delete also succeeds when the plan has no row, in which case the insert simply
            // creates it. The plan's units are not touched.
            return exec(db, QStringLiteral(" DELETE FROM MapData WHERE MapNo=:MapNo "),
                        {{QStringLiteral(":MapNo"), mapNo}}, reason) &&
                   insertPlan(db, mapNo, mapName, mapFile, description, reason);
        },
        error);
}

// newUnitNo must not be null. It is written before the updates run, so its value counts only when
// the move returns true.
bool MoveUnit(Kind kind, int mapNo, int unitNo, int newMapNo, int* newUnitNo, QString* error) {
    const bool controller = kind == Kind::Controller;
    const QString number = controller ? QStringLiteral("ControllerNo") : QStringLiteral("LinkNo");
    const QString table = controller ? QStringLiteral("ControllerUnit") : QStringLiteral("LinkUnit");
    return inTransaction(
        [&](const QSqlDatabase& db, QString* reason) {
            // MAX over a plan without such units still returns one row, holding NULL, and the unit
            // then gets number 1. With a highest number of 7 it gets 8.
            QSqlQuery q(db);
            q.prepare(QStringLiteral(" SELECT MAX(%1) FROM %2 WHERE MapNo=:NewMapNo ").arg(number, table));
            q.bindValue(QStringLiteral(":NewMapNo"), newMapNo);
            if (!q.exec()) {
                *reason = q.lastError().text();
                return false;
            }
            *newUnitNo = q.next() && !q.value(0).isNull() ? q.value(0).toInt() + 1 : 1;
            const QVariantMap v{{QStringLiteral(":NewMapNo"), newMapNo},
                                {QStringLiteral(":NewUnitNo"), *newUnitNo},
                                {QStringLiteral(":UnitNo"), unitNo},
                                {QStringLiteral(":MapNo"), mapNo}};
            // A controller's parameter and time-zone rows are tied to it by MapNo and
            // ControllerNo, so they must take the same new pair or they would no longer belong to
            // it.
            QStringList tables{table};
            if (controller)
                tables << QStringLiteral("ControllerParameter") << QStringLiteral("ControllerTimeZoneGroup");
            for (const QString& t : std::as_const(tables))
                if (!exec(db,
                          QStringLiteral(
                              " UPDATE %1 SET MapNo=:NewMapNo , %2=:NewUnitNo WHERE %2=:UnitNo And MapNo=:MapNo ")
                              .arg(t, number),
                          v, reason))
                    return false;
            return true;
        },
        error);
}

} // namespace PlanRows
