/*
 * Runs the SELECT statements that turn one floor plan's rows into plain records, and lists the
 * plans there are. ReadPlan drives a load: the MapData row first, then the controllers, then the
 * links, with the unit numbers running on from one list to the next. Each statement gets its own
 * query from workQuery, and a failure travels back as false plus the database's text. Nothing is
 * written and no transaction is opened here, so rows can change between two statements of one
 * load.
 */
#include "console/PlanStore.h"

#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// NULL and a value of blanks both come back as an empty string.
QString text(const QSqlQuery& q, const char* field) { return q.value(QLatin1String(field)).toString().trimmed(); }

// Text that is no integer, such as "12a", and an empty field give 0 instead of an error, so a
// stored 0 and an unreadable value look the same to the caller. The QString form serves the loops
// that build their column names.
int number(const QSqlQuery& q, const QString& field) {
    bool ok = false;
    const int v = q.value(field).toInt(&ok);
    return ok ? v : 0;
}
int number(const QSqlQuery& q, const char* field) { return number(q, QLatin1String(field)); }

// Takes the text from the very query that failed and always returns false, so a reader can end
// with it in one statement. error may be null when the caller does not want the reason.
bool fail(const QSqlQuery& q, QString* error) {
    if (error)
        *error = q.lastError().text();
    return false;
}

bool run(QSqlQuery& q, QString* error) {
    if (!q.exec())
        return fail(q, error);
    return true;
}

// Without frmSysLib the query falls to Qt's default connection; if the application has none, exec
// fails and the reader returns false.
QSqlQuery workQuery() { return frmSysLib ? frmSysLib->adoDB() : QSqlQuery(); }

// Reads the parameter and time-zone rows of one controller into its record. A missing row
// leaves the values 0 or empty.
bool readSettings(TControllerRecord& c, QString* error) {
    // ControllerNo and MapNo must be set in c before the call, since both statements pick their
    // rows by that pair.
    QSqlQuery p = workQuery();
    // Has to be set before exec; the rows are then read once, in order, and need not be cached.
    p.setForwardOnly(true);
    p.prepare(QStringLiteral(" SELECT * FROM ControllerParameter  WHERE ControllerNo=:ControllerNo AND MapNo=:MapNo "));
    p.bindValue(QStringLiteral(":ControllerNo"), c.ControllerNo);
    p.bindValue(QStringLiteral(":MapNo"), c.MapNo);
    if (!run(p, error))
        return false;
    if (p.next()) {
        c.MasterCard1 = text(p, "MasterCard1");
        c.MasterPin1 = number(p, "MasterPin1");
        c.MasterCard2 = text(p, "MasterCard2");
        c.MasterPin2 = number(p, "MasterPin2");
        c.MasterCard3 = text(p, "MasterCard3");
        c.MasterPin3 = number(p, "MasterPin3");
        c.EnabledDuress = number(p, "EnabledDuress");
        // Arrays count from 0 and columns from 1: i = 2 reads DuressPin3 into DuressPin[2]. The
        // other loops follow the same rule.
        for (int i = 0; i < 4; ++i)
            c.DuressPin[i] = number(p, QStringLiteral("DuressPin%1").arg(i + 1));
        for (int i = 0; i < 8; ++i)
            c.DI[i] = number(p, QStringLiteral("DI%1").arg(i + 1));
        for (int i = 0; i < 8; ++i)
            c.DIS[i] = number(p, QStringLiteral("DIS%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            c.K[i] = number(p, QStringLiteral("K%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            c.KT[i] = number(p, QStringLiteral("KT%1").arg(i + 1));
        // The names without a number are columns of their own, kept apart from the four numbered
        // sets that go into the N arrays below.
        c.StartHour = number(p, "StartHour");
        c.StartMinute = number(p, "StartMinute");
        c.EndHour = number(p, "EndHour");
        c.EndMinute = number(p, "EndMinute");
        for (int i = 0; i < 4; ++i) {
            c.StartHourN[i] = number(p, QStringLiteral("StartHour%1").arg(i + 1));
            c.StartMinuteN[i] = number(p, QStringLiteral("StartMinute%1").arg(i + 1));
            c.EndHourN[i] = number(p, QStringLiteral("EndHour%1").arg(i + 1));
            c.EndMinuteN[i] = number(p, QStringLiteral("EndMinute%1").arg(i + 1));
        }
    }
    // Ends this result set before the next statement starts.
    p.finish();

    QSqlQuery t = workQuery();
    t.setForwardOnly(true);
    t.prepare(QStringLiteral(" SELECT * FROM ControllerTimeZoneGroup  WHERE ControllerNo=:ControllerNo AND MapNo=:MapNo "));
    t.bindValue(QStringLiteral(":ControllerNo"), c.ControllerNo);
    t.bindValue(QStringLiteral(":MapNo"), c.MapNo);
    if (!run(t, error))
        return false;
    if (t.next()) {
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::number(k + 1);
            c.DoorAccess[k] = number(t, QStringLiteral("DoorAccess") + n);
            c.InTimer[k] = number(t, QStringLiteral("InTimer") + n);
            c.OutTimer[k] = number(t, QStringLiteral("OutTimer") + n);
            c.Week[k] = t.value(QStringLiteral("Week") + n).toString().trimmed();
            c.Holiday[k] = number(t, QStringLiteral("Holiday") + n);
        }
    }
    return true;
}

} // namespace

namespace PlanStore {

// There are three outcomes: false when the statement failed, true with found false when there is
// no row, and true with found true when map was filled. In the first two map keeps what it held,
// so test found before using it.
bool ReadMap(int mapNo, TMapRecord* map, bool* found, QString* error) {
    *found = false;
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM MapData WHERE MapNo=:MapNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    if (!q.next())
        return true;
    *found = true;
    map->MapNo = number(q, "MapNo");
    map->MapFile = text(q, "MapFile");
    map->MapName = text(q, "MapName");
    map->Description = text(q, "Description");
    return true;
}

bool ReadControllers(int mapNo, bool withSettings, QList<TControllerRecord>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM ControllerUnit  WHERE MapNo=:MapNo Order By ControllerNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    int index = 1;
    while (q.next()) {
        TControllerRecord c;
        c.MapNo = mapNo;
        // The position in the result, not the controller's number: controllers 2, 5 and 9 get
        // UnitIndex 1, 2 and 3.
        c.UnitIndex = index++;
        c.ControllerNo = number(q, "ControllerNo");
        c.ControllerName = text(q, "ControllerName");
        c.Activate = number(q, "Activate");
        c.ControllerEnabled = number(q, "ControllerEnabled");
        c.ControllerID = number(q, "ControllerID");
        c.ControllerSERIAL = text(q, "ControllerSERIAL");
        c.EmergencyGroupFlag = text(q, "EmergencyGroupFlag");
        c.Site = text(q, "Site");
        c.ShowLeft = number(q, "ShowLeft");
        c.ShowTop = number(q, "ShowTop");
        c.Description = text(q, "Description");
        c.Conmode = number(q, "Conmode");
        c.Convalue = text(q, "Convalue");
        out->append(c);
    }
    q.finish();
    if (withSettings) {
        // Settings cost two more statements per controller, so 10 controllers take 21 in all. A
        // failure ends the loop, but out keeps every controller, with the settings after the
        // failing one unread.
        for (TControllerRecord& c : *out)
            if (!readSettings(c, error))
                return false;
    }
    return true;
}

bool ReadLinks(int mapNo, int firstIndex, QList<TLinkRecord>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM LinkUnit  WHERE MapNo=:MapNo Order By LinkNo "));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    // After 4 controllers ReadPlan passes 5, so the first link becomes unit 5 and no index occurs
    // twice in the plan.
    int index = firstIndex;
    while (q.next()) {
        TLinkRecord l;
        l.MapNo = mapNo;
        l.UnitIndex = index++;
        l.LinkNo = number(q, "LinkNo");
        l.LinkName = text(q, "LinkName");
        l.LinkMapNo = number(q, "LinkMapNo");
        l.ShowLeft = number(q, "ShowLeft");
        l.ShowTop = number(q, "ShowTop");
        l.ShowWidth = number(q, "ShowWidth");
        l.ShowHeight = number(q, "ShowHeight");
        l.Description = text(q, "Description");
        out->append(l);
    }
    return true;
}

bool ReadPlanList(QList<QPair<int, QString>>* out, QString* error) {
    out->clear();
    QSqlQuery q = workQuery();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(" SELECT MapNo, MapName FROM MapData Order By MapNo ")))
        return fail(q, error);
    while (q.next())
        out->append({number(q, "MapNo"), text(q, "MapName")});
    return true;
}

// Plan 3 named Lobby gives "(3):Lobby".
QString PlanListItem(int mapNo, const QString& mapName) {
    return QStringLiteral("(") + QString::number(mapNo) + QStringLiteral("):") + mapName.trimmed();
}

bool ReadPlan(int mapNo, bool design, PlanContent* out, QString* error) {
    *out = PlanContent();
    bool ok = ReadMap(mapNo, &out->map, &out->found, error);
    // A failed read and a missing row both end here; ok tells them apart.
    if (!ok || !out->found)
        return ok;
    const int planNo = out->map.MapNo;
    QString reason;
    if (!ReadControllers(planNo, design, &out->controllers, &reason)) {
        ok = false;
        if (error)
            *error = reason;
    }
    // Runs even when the controllers failed. The size counts what was kept: if no controller could
    // be read, the links start at 1. If both reads fail, the links' reason replaces the first one.
    if (!ReadLinks(planNo, int(out->controllers.size()) + 1, &out->links, &reason)) {
        ok = false;
        if (error)
            *error = reason;
    }
    return ok;
}

} // namespace PlanStore
