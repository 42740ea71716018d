/*
 * Reads and updates the table InOutType through the database frmSysLib hands out. Both functions
 * test the connection first and answer false when a step fails; load lists the rows and saveCode
 * writes one code back by its number. They share no state, so a caller's list shows a saved code
 * only after another load.
 */
#include "common/InOutTypeCodes.h"

#include "common/SysLib.h"
#include "common/TextWidth.h"

#include <QSqlQuery>
#include <QVariant>

namespace InOutTypeCodes {

bool load(QList<Row>* rows, QString* error) {
    // Emptied before anything can fail, so a failed load leaves no rows of an earlier one.
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(QStringLiteral("SELECT InOutTypeNo, InOutTypeName, InOutTypeCode FROM InOutType ORDER BY InOutTypeNo")))
        return QueryFailed(q, error);
    while (q.next())
        rows->append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed()});
    return true;
}

bool saveCode(int no, const QString& code, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.prepare(QStringLiteral("UPDATE InOutType SET InOutTypeCode = :code WHERE InOutTypeNo = :no")))
        return QueryFailed(q, error);
    q.bindValue(QStringLiteral(":code"), TextWidth::cut(code, CodeLength));
    q.bindValue(QStringLiteral(":no"), no);
    if (!q.exec())
        return QueryFailed(q, error);
    if (q.numRowsAffected() > 0)
        return true;
    // MySQL counts only changed rows: an unchanged code is not a missing row.
    QSqlQuery check = frmSysLib->adoDB();
    check.prepare(QStringLiteral("SELECT COUNT(*) FROM InOutType WHERE InOutTypeNo = :no"));
    check.bindValue(QStringLiteral(":no"), no);
    if (!check.exec() || !check.next())
        return QueryFailed(check, error);
    // Reached only when the update changed nothing: saving "A" over "A" counts 1 and succeeds, an
    // unknown number counts 0 and fails.
    if (check.value(0).toInt() == 0) {
        *error = QStringLiteral("no event type %1").arg(no);
        return false;
    }
    return true;
}

} // namespace InOutTypeCodes
