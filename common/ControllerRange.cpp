/*
 * Keeps both ends of a range as positions in the list and shows the row under each. Buttons only
 * report to the callback; move(), reset() and setStart() change a position, then redraw it through
 * show(). attach() must come first, because show() writes through the field pointers.
 */
#include "common/ControllerRange.h"

#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

void ControllerRange::attach(const Navigator& start, const Navigator& end, QObject* context,
                             const std::function<void(bool, int)>& click) {
    m_navigators[0] = start;
    m_navigators[1] = end;
    for (bool last : {false, true})
        for (int move : {First, Prior, Next, Last})
            QObject::connect(m_navigators[last].buttons[move], &QToolButton::clicked, context,
                             [click, last, move] { click(last, move); });
}

void ControllerRange::reset() {
    m_start = m_end = 0;
    show(false);
    show(true);
}

void ControllerRange::move(bool end, int move) {
    const int count = int(m_list.size());
    int& index = end ? m_end : m_start;
    switch (move) {
    case First:
        index = 0;
        break;
    case Prior:
        index = std::max(0, index - 1);
        break;
    case Next:
        // The outer max matters for an empty list: count - 1 is -1, which it lifts to 0. With 3
        // rows, Next on 2 stays at 2.
        index = std::max(0, std::min(count - 1, index + 1));
        break;
    default:
        index = std::max(0, count - 1);
        break;
    }
    show(end);
}

// Stored unclamped, unlike in move(); an index outside the list leaves the start fields blank.
void ControllerRange::setStart(int index) {
    m_start = index;
    show(false);
}

void ControllerRange::show(bool end) {
    const int index = end ? m_end : m_start;
    const Navigator& n = m_navigators[end];
    if (index >= 0 && index < m_list.size()) {
        n.id->setText(QString::number(m_list.at(index).ControllerID));
        n.name->setText(m_list.at(index).ControllerName);
    } else {
        n.id->clear();
        n.name->clear();
    }
}
