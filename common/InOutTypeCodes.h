#pragma once

#include <QList>
#include <QString>

// The export code of each event type (table InOutType), as the in/out status editor shows and
// changes it. Only the code is ever written; names and rows stay as the schema made them.
namespace InOutTypeCodes {

struct Row {
    int no = 0;
    QString name;
    QString code;
};

constexpr int CodeLength = 20; // InOutTypeCode CHAR(20)

// Every row in InOutTypeNo order; false with the database's reason.
bool load(QList<Row>* rows, QString* error);
// Stores one row's code (cut to the column's width); false with the reason, also when no row has
// that number.
bool saveCode(int no, const QString& code, QString* error);

} // namespace InOutTypeCodes
