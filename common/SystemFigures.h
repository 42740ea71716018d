#pragma once

#include <QList>
#include <QString>

// What the system-information dialog shows: the disk the program works on and how many rows
// the main tables hold.
struct SystemFigures {
    qint64 freeKBytes = 0;  // 0 when the disk cannot be read
    qint64 totalKBytes = 0;
    bool diskRead = false;
    // Rows of MapData, ControllerUnit, Card and InOut, in this order; -1 where not counted.
    QList<qint64> rows;
    QString failedTable; // the table whose count failed, and the database's text
    QString error;

    static const QStringList& tables();
    // Disk figures of the disk holding path (the process's current folder in the dialog).
    static void readDisk(const QString& path, SystemFigures* out);
    // Counts the tables in order; stops at the first that fails (the rest stay -1).
    static bool countRows(SystemFigures* out);
};
