#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The rights pass of the main window as a table: which SystemUserLevel column and which bit
// enable which menu entries and buttons. Kept apart from the window so that it can be checked
// without one.
namespace MenuRights {

struct Rule {
    QString column;
    int bit; // 1 may open, 2 may change
    QStringList controls;
};

// Every governed control, in the order the pass runs.
const QList<Rule>& Rules();

// What the pass decides for one operator.
struct Outcome {
    QHash<QString, bool> enabled; // control name -> enabled, for every control of Rules()
    bool emergencyButtons = false; // btnEm1 .. btnEm10
    bool pnOpenEnabled = false;
    bool pnCloseEnabled = false;
    bool openLowered = false;  // pnOpen drawn pressed
    bool closeLowered = false; // pnClose drawn pressed
    int emergencyMode = -1;    // 1 open, 0 close, -1 left as it was
    bool localCtrl = false;    // btnLocalCtrl
};

// rightOf(column) gives the operator's value of a right column; without an operator every
// value is 0 and everything the pass governs ends disabled.
Outcome Evaluate(const std::function<int(const QString& column)>& rightOf);

// The right values of the current operator (CurrentUserNo) read from the common connection.
// Empty when there is no such operator or the query fails (error set then).
QHash<QString, int> ReadOperatorRights(int userNo, QString* error = nullptr);

} // namespace MenuRights
