/*
 * Reads disk space from QStorageInfo and counts table rows with one SELECT COUNT(*) per table on
 * the common connection. Both readers fill the caller's struct and show no message, so reporting a
 * failure is left to the caller.
 */
#include "common/SystemFigures.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QStorageInfo>

const QStringList& SystemFigures::tables() {
    static const QStringList names = {QStringLiteral("MapData"), QStringLiteral("ControllerUnit"),
                                      QStringLiteral("Card"), QStringLiteral("InOut")};
    return names;
}

void SystemFigures::readDisk(const QString& path, SystemFigures* out) {
    const QStorageInfo disk(path);
    out->diskRead = disk.isValid() && disk.isReady() && disk.bytesTotal() > 0;
    out->freeKBytes = out->diskRead ? disk.bytesAvailable() / 1024 : 0;
    out->totalKBytes = out->diskRead ? disk.bytesTotal() / 1024 : 0;
}

bool SystemFigures::countRows(SystemFigures* out) {
    // A failure at the third table leaves, say, 5, 8, -1, -1, so an uncounted table is never
    // mistaken for an empty one.
    out->rows = QList<qint64>(tables().size(), -1);
    out->failedTable.clear();
    out->error.clear();
    // Without a connection no statement is tried; the first table is named so the message has one.
    if (!ConnectionReady(&out->error)) {
        out->failedTable = tables().first();
        return false;
    }
    QSqlQuery q = frmSysLib->adoDB();
    const SqlDialect dialect(q.driver());
    for (int i = 0; i < tables().size(); ++i) {
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + dialect.quote(tables()[i])) || !q.next()) {
            out->failedTable = tables()[i];
            out->error = q.lastError().text();
            return false;
        }
        out->rows[i] = q.value(0).toLongLong();
        q.finish();
    }
    return true;
}
