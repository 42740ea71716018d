#pragma once

#include <QPoint>

#include <cstdint>

class QWidget;

// Dragging and sizing of the shown plan's units in edit mode. A press grabs the unit at its
// centre; each move lets the centre follow the pointer. A click on a link rectangle without moving
// it arms sizing: the next drag moves its lower right corner, and the next release on a link ends
// it. Positions are plan coordinates (the units sit on the plan picture), so scrolling the plan
// changes nothing here. Mouse positions are those within the unit, as its mouse events give them.
class UnitDrag {
public:
    uint8_t MouseHeld = 0;   // the left button, pressed on a unit in edit mode, is held
    uint8_t SizeMode = 0;    // link rectangles are resized instead of moved
    uint8_t LinkClicked = 0; // a link was pressed and has not moved since
    int GrabX = 0, GrabY = 0;
    int AnchorX = 0, AnchorY = 0; // centre of the dragged unit

    // The smallest size a link rectangle can be dragged to.
    static constexpr int MinLinkSide = 4;

    void Reset() { *this = UnitDrag(); }
    // A press that is not a right press in edit mode.
    void Press(const QWidget* unit, bool link, QPoint pos, bool editing);
    // A move; true when the unit was moved or sized (only while the button is held in edit mode).
    bool Move(QWidget* unit, bool link, QPoint pos, bool editing);
    // A release; in edit mode a release on a link switches sizing as described above.
    void Release(QWidget* unit, bool link, bool editing);
};
