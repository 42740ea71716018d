#include "holders/Departments.h"

#include "common/SysLib.h"
#include "common/TextWidth.h"

#include <QSqlQuery>

namespace Departments {

// The list is cleared first, so a failed call leaves no rows of an earlier one behind.
bool list(QList<DepartmentRow>* rows, QString* error) {
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DepartmentNo, DepartmentName, Description FROM Department ORDER BY DepartmentNo")))
        return QueryFailed(q, error);
    while (q.next())
        rows->append(DepartmentRow{q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed()});
    return true;
}

// Needs ascending numbers. 1, 2, 4 gives 3 and an empty list gives 1; numbers below n are skipped,
// so 0, 1, 1, 2 also gives 3.
int firstFreeNo(const QList<DepartmentRow>& ascending) {
    int n = 1;
    for (const DepartmentRow& r : ascending) {
        if (r.DepartmentNo < n)
            continue;
        if (r.DepartmentNo != n)
            break;
        ++n;
    }
    return n;
}

bool add(const QString& namePrefix, int* no, QString* error) {
    QList<DepartmentRow> rows;
    if (!list(&rows, error))
        return false;
    *no = firstFreeNo(rows);
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO Department (DepartmentNo, DepartmentName, Description) VALUES (:n, :name, :d)"));
    q.bindValue(QStringLiteral(":n"), *no);
    q.bindValue(QStringLiteral(":name"), TextWidth::cut(namePrefix + QStringLiteral(" #%1").arg(*no), NameWidth));
    q.bindValue(QStringLiteral(":d"), QString());
    return q.exec() || QueryFailed(q, error);
}

bool update(const DepartmentRow& row, QString* error) {
    if (row.DepartmentName.size() > NameWidth || row.Description.size() > DescriptionWidth) {
        if (error)
            *error = QStringLiteral("text longer than its column");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE Department SET DepartmentName = :name, Description = :d WHERE DepartmentNo = :n"));
    // Without the half character that the cell's length limit can leave.
    q.bindValue(QStringLiteral(":name"), TextWidth::whole(row.DepartmentName));
    q.bindValue(QStringLiteral(":d"), TextWidth::whole(row.Description));
    q.bindValue(QStringLiteral(":n"), row.DepartmentNo);
    return q.exec() || QueryFailed(q, error);
}

bool remove(int departmentNo, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("DELETE FROM Department WHERE DepartmentNo = :n"));
    q.bindValue(QStringLiteral(":n"), departmentNo);
    return q.exec() || QueryFailed(q, error);
}

QString filterItem(const DepartmentRow& row) {
    return QString::number(row.DepartmentNo) + QLatin1Char(':') + row.DepartmentName.trimmed();
}

// ok tells a real 0 from text that is no number: "0:Office" gives 0, "Office" gives -1.
int numberOfFilterItem(const QString& item) {
    bool ok = false;
    const int n = StringBefore(item, QStringLiteral(":")).trimmed().toInt(&ok);
    return ok && !item.trimmed().isEmpty() ? n : -1;
}

} // namespace Departments
