/*
 * Press, Move and Release form one small state machine, fed with the mouse events of a unit. Press
 * records the grab point, Move shifts or sizes the unit by the difference to it, and Release
 * decides whether the next drag on a link sizes or moves.
 */
#include "console/UnitDrag.h"

#include <QWidget>

#include <algorithm>

void UnitDrag::Press(const QWidget* unit, bool link, QPoint pos, bool editing) {
    if (link) {
        LinkClicked = 1;
        if (SizeMode == 1) {
            GrabX = pos.x();
            GrabY = pos.y();
        }
    }
    if (!link || SizeMode == 0) {
        GrabX = unit->width() / 2;
        GrabY = unit->height() / 2;
        AnchorX = unit->x() + unit->width() / 2;
        AnchorY = unit->y() + unit->height() / 2;
    }
    if (editing)
        MouseHeld = 1;
}

bool UnitDrag::Move(QWidget* unit, bool link, QPoint pos, bool editing) {
    if (!editing || MouseHeld != 1)
        return false;
    if (link && SizeMode == 1) {
        // The top left corner stays put while sizing, so the last pointer position is the next
        // grab point.
        const int w = std::max(MinLinkSide, unit->width() + pos.x() - GrabX);
        const int h = std::max(MinLinkSide, unit->height() + pos.y() - GrabY);
        unit->resize(w, h);
        GrabX = pos.x();
        GrabY = pos.y();
        return true;
    }
    if (pos.x() != GrabX) {
        // With a width of 40 and x at 100, AnchorX is 120 and GrabX 20; a pointer at 26 gives
        // AnchorX 126 and x 106.
        AnchorX += pos.x() - GrabX;
        GrabX = unit->width() / 2;
        if (link)
            LinkClicked = 0;
    }
    if (pos.y() != GrabY) {
        AnchorY += pos.y() - GrabY;
        GrabY = unit->height() / 2;
        if (link)
            LinkClicked = 0;
    }
    // Not above or left of the plan: a unit there could not be reached again.
    unit->move(std::max(0, AnchorX - unit->width() / 2), std::max(0, AnchorY - unit->height() / 2));
    return true;
}

void UnitDrag::Release(QWidget* unit, bool link, bool editing) {
    MouseHeld = 0;
    if (!editing)
        return;
    if (!link) {
        SizeMode = 0;
        return;
    }
    // Sizing never clears LinkClicked, so the release after a sizing drag passes this test and
    // ends the mode.
    if (LinkClicked != 1)
        return;
    if (SizeMode == 0) {
        unit->setCursor(Qt::SizeAllCursor);
        SizeMode = 1;
    } else {
        unit->setCursor(Qt::PointingHandCursor);
        SizeMode = 0;
    }
}
