#pragma once

#include <QList>
#include <QString>

// Table Department: the list every holder's DepartmentNo is chosen from, in DepartmentNo order.
struct DepartmentRow {
    int DepartmentNo = 0;
    QString DepartmentName;
    QString Description;
};

namespace Departments {

constexpr int NameWidth = 20;
constexpr int DescriptionWidth = 40;

bool list(QList<DepartmentRow>* rows, QString* error);
// The first free number counting from 1.
int firstFreeNo(const QList<DepartmentRow>& ascending);
// A new department n named namePrefix + " #" + n (cut to the column); *no is n.
bool add(const QString& namePrefix, int* no, QString* error);
bool update(const DepartmentRow& row, QString* error);
bool remove(int departmentNo, QString* error);
// Items of the register's department filter: the trimmed number and name joined by ":".
QString filterItem(const DepartmentRow& row);
// The number before the ":" of such an item; -1 for the empty item or a text without a number.
int numberOfFilterItem(const QString& item);

} // namespace Departments
