#pragma once

#include <QAbstractButton>
#include <QTest>
#include <QWindow>

// Clicks a button the way the operator does: through its window, so that a window blocked by a
// modal dialog gets no click (QAbstractButton::click() would reach it all the same).
inline void clickThroughWindow(QAbstractButton* button) {
    QWidget* top = button->window();
    QWindow* handle = top->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, button->mapTo(top, button->rect().center()));
}
