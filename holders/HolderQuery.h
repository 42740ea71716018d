#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

// The holder list of the card-holder register: the search by one field or by validity, the
// department filter, the sort by a column title, and the query the printed list runs, which
// always shows the rows of the search or filter in force. Operator keys are bound values.
class HolderQuery {
public:
    enum class SearchBy { Holder, CardNo, CardID, Staff, All, Enabled, Disabled };

    // The grid's columns, in their order; the only fields a sort may name.
    static const QStringList& gridFields();

    // All holders in CardNo order.
    HolderQuery();

    // Whether the search needs a key (the four field searches).
    static bool needsKey(SearchBy by);
    // A search; false (query unchanged) when a key search has an empty key. A card number that is
    // not a whole number finds nothing.
    bool search(SearchBy by, const QString& key);
    // The department filter; departmentNo < 0 is the empty item (all holders).
    void filterDepartment(int departmentNo);
    // A click on a column title: descending unless the order in force is descending already.
    bool sortBy(const QString& field);

    QString order() const { return m_order; }
    QString gridSql() const;
    // The printed list: the same rows with their department names, in department and card order
    // unless the operator sorted by a column.
    QString printSql() const;
    const QVariantList& binds() const { return m_binds; }
    // Prepares and runs sql with the binds on q.
    bool exec(QSqlQuery& q, const QString& sql, QString* error) const;

private:
    QString m_where; // " WHERE ..." over Card's qualified columns, or empty
    QVariantList m_binds;
    QString m_order;
    bool m_sorted = false;
};
