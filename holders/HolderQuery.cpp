#include "holders/HolderQuery.h"

#include "common/SysLib.h"
#include "common/TextWidth.h"

#include <QSqlQuery>

const QStringList& HolderQuery::gridFields() {
    // sortBy accepts these names alone, because a column name goes into the SQL as text and cannot
    // be a bound value.
    static const QStringList fields{QStringLiteral("CardNo"),         QStringLiteral("Staff"),
                                    QStringLiteral("Holder"),         QStringLiteral("PositionName"),
                                    QStringLiteral("PIN"),            QStringLiteral("StartDate"),
                                    QStringLiteral("ExpiredDate"),    QStringLiteral("UserDefinable1"),
                                    QStringLiteral("UserDefinable2"), QStringLiteral("CardID"),
                                    QStringLiteral("Description")};
    return fields;
}

HolderQuery::HolderQuery() : m_order(QStringLiteral("CardNo")) {}

bool HolderQuery::needsKey(SearchBy by) {
    return by == SearchBy::Holder || by == SearchBy::CardNo || by == SearchBy::CardID || by == SearchBy::Staff;
}

bool HolderQuery::search(SearchBy by, const QString& rawKey) {
    // Without the half character that the key field's length limit can leave, as the register
    // stored the same text.
    const QString key = TextWidth::whole(rawKey).trimmed();
    if (needsKey(by) && key.isEmpty())
        return false;
    m_binds.clear();
    m_sorted = false;
    m_order = QStringLiteral("CardNo");
    switch (by) {
    case SearchBy::Holder:
    case SearchBy::Staff:
        // Names are matched without regard to case or blanks at either end, as a MariaDB server
        // compares them; SQLite on its own would tell "holder 1" from "Holder 1".
        m_where = by == SearchBy::Holder ? QStringLiteral(" WHERE UPPER(TRIM(Card.Holder)) = UPPER(?)")
                                         : QStringLiteral(" WHERE UPPER(TRIM(Card.Staff)) = UPPER(?)");
        m_binds << key;
        m_order.clear();
        break;
    case SearchBy::CardID:
        m_where = QStringLiteral(" WHERE Card.CardID = ?");
        m_binds << key.toUpper(); // card IDs are stored in capitals
        m_order.clear();
        break;
    case SearchBy::CardNo: {
        bool ok = false;
        const int no = key.toInt(&ok);
        m_where = QStringLiteral(" WHERE Card.CardNo = ?");
        m_binds << (ok ? no : -1);
        m_order.clear();
        break;
    }
    case SearchBy::All: m_where.clear(); break;
    case SearchBy::Enabled: m_where = QStringLiteral(" WHERE Card.Enabled = 1"); break;
    case SearchBy::Disabled: m_where = QStringLiteral(" WHERE Card.Enabled = 0"); break;
    }
    return true;
}

void HolderQuery::filterDepartment(int departmentNo) {
    m_binds.clear();
    m_sorted = false;
    m_order = QStringLiteral("CardNo");
    if (departmentNo < 0) {
        m_where.clear();
        return;
    }
    m_where = QStringLiteral(" WHERE Card.DepartmentNo = ?");
    m_binds << departmentNo;
}

bool HolderQuery::sortBy(const QString& field) {
    if (!gridFields().contains(field))
        return false;
    // The direction turns on the order in force, whichever column it names: from "CardNo", a click
    // on Holder gives "Holder DESC", and a click on PIN then gives "PIN", ascending.
    m_order = m_order.contains(QLatin1String("DESC")) ? field : field + QStringLiteral(" DESC");
    m_sorted = true;
    return true;
}

QString HolderQuery::gridSql() const {
    QStringList cols;
    for (const QString& f : gridFields())
        cols << QStringLiteral("Card.") + f;
    QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM Card") + m_where;
    if (!m_order.isEmpty())
        sql += QStringLiteral(" ORDER BY Card.") + m_order;
    return sql;
}

QString HolderQuery::printSql() const {
    // A holder whose department is gone is still one of the rows searched for.
    QString sql = QStringLiteral("SELECT Card.*, Department.DepartmentName FROM Card LEFT JOIN Department ON "
                                 "Department.DepartmentNo = Card.DepartmentNo") +
                  m_where;
    // The flag decides here, not m_order, which holds "CardNo" even when no title was clicked.
    sql += m_sorted ? QStringLiteral(" ORDER BY Card.") + m_order : QStringLiteral(" ORDER BY Card.DepartmentNo, Card.CardNo");
    return sql;
}

bool HolderQuery::exec(QSqlQuery& q, const QString& sql, QString* error) const {
    if (!q.prepare(sql))
        return QueryFailed(q, error);
    // Values go in by position, so m_binds must hold one entry for each "?" in m_where, in the
    // same order.
    for (int i = 0; i < m_binds.size(); ++i)
        q.bindValue(i, m_binds.at(i));
    return q.exec() || QueryFailed(q, error);
}
