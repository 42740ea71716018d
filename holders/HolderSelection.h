#pragma once

// The selection of card holders that the batch forms share: whole departments and single holders,
// each at most once. The lists keep the order of picking; the forms show them as the two branches
// of their selection tree (child i of a branch is entry i of its list).

#include <QList>
#include <QString>
#include <QStringList>

class HolderSelection {
public:
    struct Department {
        int no = 0;
        QString name;
    };

    // Departments in DepartmentNo order (the department tree under its root).
    bool loadDepartments(QString* error);
    const QList<Department>& departments() const { return m_departments; }

    // Adds a holder picked singly; false when it is selected already.
    bool addHolder(const QString& cardNo);
    // Adds department i of departments(); false when it is selected already (or i is no department).
    bool addDepartment(int index);
    // Every department not selected yet, in tree order; returns how many were added.
    int addAllDepartments();

    void removeHolderAt(int i);
    void removeDepartmentAt(int i);
    void clearHolders() { m_holders.clear(); }
    void clearDepartments() { m_selectedDepartments.clear(); }
    void clear() {
        clearHolders();
        clearDepartments();
    }

    const QStringList& holders() const { return m_holders; }
    const QStringList& selectedDepartments() const { return m_selectedDepartments; }
    QString departmentName(const QString& no) const;

    // The holders an action works on: the single holders in the order picked, then the members of
    // the selected departments in the order the database returns them, each card once.
    bool expand(QList<int>* cardNos, QString* error) const;

    // The holder grid's rows: holders whose department exists; all of them for index -1 (the
    // root), else those of department i. Ordered by CardNo.
    struct Row {
        int cardNo = 0;
        QString holder;
        int departmentNo = 0;
    };
    bool holderRows(int departmentIndex, QList<Row>* rows, QString* error) const;

private:
    QList<Department> m_departments;
    QStringList m_holders;
    QStringList m_selectedDepartments;
};
