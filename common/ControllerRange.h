#pragma once

#include "common/ControllerList.h"

#include <QList>

#include <functional>

class QLineEdit;
class QObject;
class QToolButton;

// The two navigators of a controller range over the controller list: each stands on one row
// (its first and its last controller) and shows that controller's ID and name.
class ControllerRange {
public:
    enum Move { First, Prior, Next, Last };
    struct Navigator {
        QLineEdit* id = nullptr;
        QLineEdit* name = nullptr;
        QToolButton* buttons[4] = {}; // by Move
    };

    // The list is the form's own and outlives the range.
    explicit ControllerRange(const QList<ControllerListEntry>& list) : m_list(list) {}

    // The form's fields and buttons; each button calls click(end navigator, move) with context as
    // the connection's receiver.
    void attach(const Navigator& start, const Navigator& end, QObject* context,
                const std::function<void(bool end, int move)>& click);
    // The same for a form whose fields and buttons have the navigators' usual names.
    template <typename Ui>
    void attachForm(const Ui* ui, QObject* context, const std::function<void(bool end, int move)>& click) {
        attach({ui->edControllerID,
                ui->edController,
                {ui->navControllerFirst, ui->navControllerPrior, ui->navControllerNext, ui->navControllerLast}},
               {ui->edControllerIDEnd,
                ui->edControllerEnd,
                {ui->navControllerEndFirst, ui->navControllerEndPrior, ui->navControllerEndNext,
                 ui->navControllerEndLast}},
               context, click);
    }

    int start() const { return m_start; }
    int end() const { return m_end; }
    // Both navigators on the first row.
    void reset();
    void move(bool end, int move);
    void setStart(int index);

private:
    void show(bool end);

    const QList<ControllerListEntry>& m_list;
    Navigator m_navigators[2];
    int m_start = 0;
    int m_end = 0;
};
