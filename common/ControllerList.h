#pragma once

// The controller list: every ControllerUnit row, in ControllerID order as the programming and
// card jobs walk it (a range of the list being a run of positions in it), or in ControllerNo order
// as the pick lists show it.

#include <QList>
#include <QString>

struct ControllerListEntry {
    int ControllerID = 0;
    QString ControllerName; // trimmed
    bool enabled = false;   // ControllerEnabled is 1
    int MapNo = 0;          // the floor plan whose rows hold its settings
    int ControllerNo = 0;
};

enum class ControllerOrder {
    ByID,     // ControllerID, MapNo, ControllerNo
    ByNumber, // ControllerNo, MapNo, ControllerID
};

// Every ControllerUnit row in the given order. False with the database's reason, the list then
// empty.
bool LoadControllerList(QList<ControllerListEntry>* list, QString* error,
                        ControllerOrder order = ControllerOrder::ByID);
