/*
 * Keeps the picked holders and departments as two lists of number texts and turns them into card
 * numbers through the database. Departments are picked by their index in the loaded list, so
 * loadDepartments must run first. expand merges both lists into the cards to work on, while
 * holderRows only supplies rows to pick from and leaves the selection alone.
 */
#include "holders/HolderSelection.h"

#include "common/SysLib.h"

#include <QSqlQuery>

bool HolderSelection::loadDepartments(QString* error) {
    // The list is emptied before the connection check, so a failed load leaves no departments;
    // those already selected stay.
    m_departments.clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DepartmentNo, DepartmentName FROM Department ORDER BY DepartmentNo")))
        return QueryFailed(q, error);
    while (q.next())
        m_departments.append({q.value(0).toInt(), q.value(1).toString().trimmed()});
    return true;
}

bool HolderSelection::addHolder(const QString& cardNo) {
    const QString no = cardNo.trimmed();
    // Duplicates are found here by trimmed text; expand compares once more by number.
    if (no.isEmpty() || m_holders.contains(no))
        return false;
    m_holders << no;
    return true;
}

bool HolderSelection::addDepartment(int index) {
    if (index < 0 || index >= m_departments.size())
        return false;
    // The department's number is stored, not its index, so a selection keeps its meaning when the
    // list is loaded again.
    const QString no = QString::number(m_departments.at(index).no);
    if (m_selectedDepartments.contains(no))
        return false;
    m_selectedDepartments << no;
    return true;
}

int HolderSelection::addAllDepartments() {
    int added = 0;
    for (int i = 0; i < m_departments.size(); ++i)
        added += addDepartment(i) ? 1 : 0;
    return added;
}

void HolderSelection::removeHolderAt(int i) {
    if (i >= 0 && i < m_holders.size())
        m_holders.removeAt(i);
}

void HolderSelection::removeDepartmentAt(int i) {
    if (i >= 0 && i < m_selectedDepartments.size())
        m_selectedDepartments.removeAt(i);
}

// Gives an empty name when the loaded list no longer has that number.
QString HolderSelection::departmentName(const QString& no) const {
    for (const Department& d : m_departments)
        if (QString::number(d.no) == no)
            return d.name;
    return {};
}

bool HolderSelection::expand(QList<int>* cardNos, QString* error) const {
    cardNos->clear();
    // Entries that do not give a positive number are dropped without an error.
    for (const QString& h : m_holders)
        if (const int n = StrToIntOrZero(h); n > 0 && !cardNos->contains(n))
            cardNos->append(n);
    // Without departments no query is needed, so single holders expand even when there is no
    // connection.
    if (m_selectedDepartments.isEmpty())
        return true;
    if (!ConnectionReady(error))
        return false;
    QStringList marks;
    // One placeholder for each department: three of them give "IN (?,?,?)", and the values are
    // added below in the same order.
    for (qsizetype i = 0; i < m_selectedDepartments.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT CardNo FROM Card WHERE DepartmentNo IN (%1) ORDER BY CardNo").arg(marks.join(u',')));
    for (const QString& d : m_selectedDepartments)
        q.addBindValue(d.toInt());
    // On failure cardNos already holds the single holders, so the result counts only when this
    // method returns true.
    if (!q.exec())
        return QueryFailed(q, error);
    // A card picked singly keeps its earlier place: singles 9 and 4 with members 4, 5, 9 and 12
    // give 9, 4, 5, 12.
    while (q.next())
        if (const int n = q.value(0).toInt(); !cardNos->contains(n))
            cardNos->append(n);
    return true;
}

bool HolderSelection::holderRows(int departmentIndex, QList<Row>* rows, QString* error) const {
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    const QString base = QStringLiteral("SELECT Card.CardNo, Card.Holder, Department.DepartmentNo FROM Department "
                                        "INNER JOIN Card ON Department.DepartmentNo = Card.DepartmentNo");
    // An index past the end counts as the root too and lists the holders of all departments.
    if (departmentIndex < 0 || departmentIndex >= m_departments.size()) {
        q.prepare(base + QStringLiteral(" ORDER BY Card.CardNo"));
    } else {
        q.prepare(base + QStringLiteral(" WHERE Department.DepartmentNo = ? ORDER BY Card.CardNo"));
        q.addBindValue(m_departments.at(departmentIndex).no);
    }
    if (!q.exec())
        return QueryFailed(q, error);
    while (q.next())
        rows->append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toInt()});
    return true;
}
