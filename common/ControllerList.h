#pragma once

// The controller list as the programming and card jobs walk it: every ControllerUnit row in
// ControllerID order, a range of the list being a run of positions in it.

#include <QList>
#include <QString>

struct ControllerListEntry {
    int ControllerID = 0;
    QString ControllerName; // trimmed
    bool enabled = false;   // ControllerEnabled is 1
    int MapNo = 0;          // the floor plan whose rows hold its settings
    int ControllerNo = 0;
};

// Every ControllerUnit row by ControllerID (ties by MapNo, ControllerNo). False with the
// database's reason, the list then empty.
bool LoadControllerList(QList<ControllerListEntry>* list, QString* error);
