#include "console/PlanSave.h"

#include "common/Schema.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "console/ControllerTable.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>

#include <algorithm>

namespace ControllerIds {

// Returns the lowest unused ID, or 0 when every ID up to MaxID is taken. With 1, 2 and 4 in use it
// gives 3.
int PlacingID(const QSet<int>& used) {
    for (int id = 1; id <= MaxID; ++id)
        if (!used.contains(id))
            return id;
    return 0;
}

// Prefers the lowest free ID that directly follows a used one. With 2 and 3 in use it gives 4,
// where PlacingID would give 1. When no used ID has a free successor, as with an empty set,
// PlacingID decides, and its 0 still means that nothing is free.
int FreeIDAtSave(const QSet<int>& stored) {
    int best = 0;
    for (const int id : stored) {
        const int next = id + 1;
        // A best of 0 means no candidate yet, which works because a candidate is at least 1. The
        // set has no order, so every member has to be compared.
        if (next >= 1 && next <= MaxID && !stored.contains(next) && (best == 0 || next < best))
            best = next;
    }
    return best != 0 ? best : PlacingID(stored);
}

} // namespace ControllerIds

// The ID is taken as given; a save replaces it if it turns out to be invalid or in use. The plan
// number, list index and position stay 0 for the caller to fill in.
TControllerRecord NewControllerRecord(int id, const QString& controllerText) {
    TControllerRecord c;
    c.ControllerID = id;
    c.ControllerNo = id;
    c.ControllerName = controllerText + QStringLiteral(" #") + QString::number(id);
    c.ControllerEnabled = 1;
    c.Activate = 1;
    c.ControllerSERIAL = QStringLiteral("02300001");
    c.EmergencyGroupFlag = QStringLiteral("XXXXXXXXXX");
    c.MasterCard1 = c.MasterCard2 = c.MasterCard3 = QStringLiteral("0000000000");
    c.MasterPin1 = c.MasterPin2 = c.MasterPin3 = 7926;
    c.EnabledDuress = 0;
    c.DuressPin.fill(8693);
    c.DI = {1, 2, 0, 0, 5, 5, 0, 0};
    c.DIS.fill(0);
    c.K = {1, 2, 0, 0};
    c.KT = {5, 2, 5, 5};
    c.StartHour = 7;
    c.StartMinute = 0;
    c.EndHour = 19;
    c.EndMinute = 0;
    for (int k = 0; k < 4; ++k) {
        c.DoorAccess[k] = 1;
        c.InTimer[k] = 2;
        c.OutTimer[k] = 2;
        c.Week[k] = QStringLiteral("1111111");
        c.Holiday[k] = 1;
    }
    c.Conmode = 0;
    // State 2 makes a save serve this icon last when IDs are contested. It also keeps the icon
    // from picking up stored rows that happen to have the same number.
    c.RecordState = 2;
    return c;
}

namespace PlanSave {

namespace {

QSqlDatabase connection() {
    return frmSysLib ? frmSysLib->adoConn : QSqlDatabase();
}

bool run(QSqlQuery& q, QString* error) {
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

bool execOnMap(const QSqlDatabase& db, const QString& sql, int mapNo, QString* error) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    return run(q, error);
}

// Each value ends with one control character and each row with another, so the values "ab" and "c"
// cannot read the same as "a" and "bc". Trimming keeps column padding out of the comparison, and
// NULL reads like an empty text. ok is only ever cleared, so the caller sets it to true first and
// can share it between several calls.
QString rowsText(const QSqlDatabase& db, const QString& sql, int mapNo, bool* ok, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error)) {
        *ok = false;
        return {};
    }
    QString text;
    while (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            text += r.value(i).toString().trimmed() + QChar(0x1f);
        text += QChar(0x1e);
    }
    return text;
}

// The hash covers the ControllerUnit and LinkUnit rows. A changed plan name, picture file or
// description does not alter it, and neither do the parameter and time-zone tables.
bool fingerprintOn(const QSqlDatabase& db, int mapNo, QString* fingerprint, QString* error) {
    const QString lock = SqlDialect(db).lockingRead();
    bool ok = true;
    // This read only tells whether the plan exists. A plan without a MapData row gets an empty
    // fingerprint, which differs from the hash of a plan that exists but has no units.
    const QString map =
        rowsText(db, QStringLiteral(" SELECT MapNo FROM MapData WHERE MapNo=:MapNo ") + lock, mapNo, &ok, error);
    if (!ok)
        return false;
    if (map.isEmpty()) {
        fingerprint->clear();
        return true;
    }
    // The fixed sort order is needed because the database may return rows in any order, and the
    // same rows must give the same hash. The character between the two parts keeps controller rows
    // apart from link rows.
    const QString text =
        rowsText(
            db,
            QStringLiteral(" SELECT * FROM ControllerUnit WHERE MapNo=:MapNo ORDER BY ControllerNo, ControllerID ") +
                lock,
            mapNo, &ok, error) +
        QChar(0x1d) +
        rowsText(
            db, QStringLiteral(" SELECT * FROM LinkUnit WHERE MapNo=:MapNo ORDER BY LinkNo, ShowLeft, ShowTop ") + lock,
            mapNo, &ok, error);
    if (!ok)
        return false;
    *fingerprint = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
    return true;
}

// The stored rows of one of the plan's per-controller tables by ControllerNo, each with every
// column the schema knows. The designer edits none of them: a save writes them back as they are
// now (read under the save's lock), so that what another station or the controller programming
// forms wrote since this plan was loaded stays.
bool storedRows(const QSqlDatabase& db, const QString& tableName, int mapNo, QHash<int, QVariantMap>* out,
                QString* error) {
    const Schema::Table* table = Schema::table(tableName);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT * FROM %1 WHERE MapNo=:MapNo ").arg(tableName) + SqlDialect(db).lockingRead());
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    while (q.next()) {
        const QSqlRecord r = q.record();
        QVariantMap row;
        // Columns unknown to the schema are dropped, and the others are stored under the schema's
        // spelling of the name. The map is case-sensitive, so a differently spelled key would
        // remain beside the MapNo and ControllerNo that the save puts in later.
        for (int i = 0; i < r.count(); ++i)
            if (table && table->column(r.fieldName(i)))
                row.insert(table->column(r.fieldName(i))->name, r.value(i));
        const int no = q.value(QStringLiteral("ControllerNo")).toInt();
        // If several rows share a ControllerNo, the first one read is kept.
        if (!out->contains(no))
            out->insert(no, row);
    }
    return true;
}

// This plan's own IDs are left out, because its rows are about to be replaced and its icons may
// keep the IDs they have.
bool otherPlansIDs(const QSqlDatabase& db, int mapNo, QSet<int>* ids, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(" SELECT ControllerID FROM ControllerUnit WHERE MapNo<>:MapNo ") +
              SqlDialect(db).lockingRead());
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!run(q, error))
        return false;
    while (q.next())
        ids->insert(q.value(0).toInt());
    return true;
}

// The list position UnitIndex is not among the stored columns; it is given again from the list
// order after a save.
QVariantMap unitRow(int mapNo, const TControllerRecord& c) {
    return {{QStringLiteral("MapNo"), mapNo},
            {QStringLiteral("ControllerNo"), c.ControllerNo},
            {QStringLiteral("ControllerName"), c.ControllerName.trimmed()},
            {QStringLiteral("ControllerEnabled"), c.ControllerEnabled},
            {QStringLiteral("Activate"), c.Activate},
            {QStringLiteral("ControllerID"), c.ControllerID},
            {QStringLiteral("ControllerSERIAL"), c.ControllerSERIAL.trimmed()},
            {QStringLiteral("EmergencyGroupFlag"), c.EmergencyGroupFlag.trimmed()},
            {QStringLiteral("Site"), c.Site.trimmed()},
            {QStringLiteral("ShowLeft"), c.ShowLeft},
            {QStringLiteral("ShowTop"), c.ShowTop},
            {QStringLiteral("Description"), c.Description.trimmed()},
            {QStringLiteral("Conmode"), c.Conmode},
            {QStringLiteral("Convalue"), c.Convalue}};
}

// Adds to a map that may already hold other columns and replaces those of the same name. Array
// places count from 0 and column numbers from 1, so DI[0] goes to DI1 and DI[7] to DI8.
void putParameters(const TControllerRecord& c, QVariantMap* row) {
    auto put = [row](const QString& name, const QVariant& v) { row->insert(name, v); };
    put(QStringLiteral("MasterCard1"), c.MasterCard1.trimmed());
    put(QStringLiteral("MasterPin1"), c.MasterPin1);
    put(QStringLiteral("MasterCard2"), c.MasterCard2.trimmed());
    put(QStringLiteral("MasterPin2"), c.MasterPin2);
    put(QStringLiteral("MasterCard3"), c.MasterCard3.trimmed());
    put(QStringLiteral("MasterPin3"), c.MasterPin3);
    put(QStringLiteral("EnabledDuress"), c.EnabledDuress);
    for (int i = 0; i < 4; ++i)
        put(QStringLiteral("DuressPin%1").arg(i + 1), c.DuressPin[i]);
    for (int i = 0; i < 8; ++i)
        put(QStringLiteral("DI%1").arg(i + 1), c.DI[i]);
    for (int i = 0; i < 8; ++i)
        put(QStringLiteral("DIS%1").arg(i + 1), c.DIS[i]);
    for (int i = 0; i < 4; ++i)
        put(QStringLiteral("K%1").arg(i + 1), c.K[i]);
    for (int i = 0; i < 4; ++i)
        put(QStringLiteral("KT%1").arg(i + 1), c.KT[i]);
    put(QStringLiteral("StartHour"), c.StartHour);
    put(QStringLiteral("StartMinute"), c.StartMinute);
    put(QStringLiteral("EndHour"), c.EndHour);
    put(QStringLiteral("EndMinute"), c.EndMinute);
    for (int z = 0; z < 4; ++z) {
        put(QStringLiteral("StartHour%1").arg(z + 1), c.StartHourN[z]);
        put(QStringLiteral("StartMinute%1").arg(z + 1), c.StartMinuteN[z]);
        put(QStringLiteral("EndHour%1").arg(z + 1), c.EndHourN[z]);
        put(QStringLiteral("EndMinute%1").arg(z + 1), c.EndMinuteN[z]);
    }
}

// Used when no time-zone row is stored for the controller. As with the parameters, array place 0
// becomes column number 1.
QVariantMap zoneRow(int mapNo, const TControllerRecord& c) {
    QVariantMap row{{QStringLiteral("MapNo"), mapNo}, {QStringLiteral("ControllerNo"), c.ControllerNo}};
    for (int k = 0; k < 4; ++k) {
        const QString n = QString::number(k + 1);
        row.insert(QStringLiteral("DoorAccess") + n, c.DoorAccess[k]);
        row.insert(QStringLiteral("InTimer") + n, c.InTimer[k]);
        row.insert(QStringLiteral("OutTimer") + n, c.OutTimer[k]);
        row.insert(QStringLiteral("Week") + n, c.Week[k].trimmed());
        row.insert(QStringLiteral("Holiday") + n, c.Holiday[k]);
    }
    return row;
}

QVariantMap linkRow(int mapNo, const TLinkRecord& l) {
    return {{QStringLiteral("MapNo"), mapNo},
            {QStringLiteral("LinkNo"), l.LinkNo},
            {QStringLiteral("LinkName"), l.LinkName.trimmed()},
            {QStringLiteral("LinkMapNo"), l.LinkMapNo},
            {QStringLiteral("ShowLeft"), l.ShowLeft},
            {QStringLiteral("ShowTop"), l.ShowTop},
            {QStringLiteral("ShowWidth"), l.ShowWidth},
            {QStringLiteral("ShowHeight"), l.ShowHeight},
            {QStringLiteral("Description"), l.Description.trimmed()}};
}

// Writes everything inside the open transaction; the caller commits or rolls back.
Failure write(const QSqlDatabase& db, const TMapRecord& map, QList<Unit>* units, bool withMapRow,
              const QString* expected, Outcome* out) {
    // The order of the steps below matters: lock, compare, read the stored rows, choose the IDs,
    // delete, insert. The units are renumbered in place, so the caller passes a copy that it can
    // throw away on failure.
    QString* error = &out->error;
    const int mapNo = map.MapNo;
    // The first write takes the plan for this transaction: a second station saving the same plan
    // waits here until this save is committed, then finds the plan changed.
    if (!execOnMap(db, QStringLiteral(" UPDATE MapData SET MapName=MapName WHERE MapNo=:MapNo "), mapNo, error))
        return Failure::Database;
    // A null expected skips the comparison and overwrites whatever is stored. An empty one matches
    // a plan that has no MapData row. The comparison comes after the locking update, so the plan
    // cannot change between the check and the writes.
    if (expected) {
        QString now;
        if (!fingerprintOn(db, mapNo, &now, error))
            return Failure::Database;
        if (now != *expected)
            return Failure::ChangedElsewhere;
    }
    // These rows must be read before the deletes below, which remove them from the database.
    QHash<int, QVariantMap> storedParameters, storedZones;
    QSet<int> used;
    if (!storedRows(db, QStringLiteral("ControllerParameter"), mapNo, &storedParameters, error) ||
        !storedRows(db, QStringLiteral("ControllerTimeZoneGroup"), mapNo, &storedZones, error) ||
        !otherPlansIDs(db, mapNo, &used, error))
        return Failure::Database;

    // IDs: untouched icons first, then those whose dialog was opened, then new ones; within a pass
    // in list order. The first keeps a contested ID, the others get a free one.
    QList<int> order;
    // The passes stand for the states 0, 1 and 2, and a state outside 0 and 1 counts as newly
    // placed. Links are skipped, so order holds the list places of the controllers.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < units->size(); ++i)
            if (const auto* c = std::get_if<TControllerRecord>(&(*units)[i])) {
                const int state = c->RecordState == 0 || c->RecordState == 1 ? c->RecordState : 2;
                if (state == pass)
                    order << i;
            }
    // Maps a list place to the ID chosen for it. Suppose another plan uses ID 3 and two untouched
    // icons here have 3 and 4. The first finds 3 taken and gets 4, the second then finds 4 taken
    // and gets 5.
    QHash<int, int> newID;
    for (const int i : std::as_const(order)) {
        int id = std::get<TControllerRecord>((*units)[i]).ControllerID;
        if (!ValidControllerID(id) || used.contains(id))
            id = ControllerIds::FreeIDAtSave(used);
        // FreeIDAtSave returns 0 when every valid ID is in use. This ends the save before any row
        // has been deleted.
        if (id == 0)
            return Failure::NoFreeID;
        used.insert(id);
        newID.insert(i, id);
    }

    // Without withMapRow the MapData row stays as stored, and only the units of the plan are
    // rewritten.
    if (withMapRow && !execOnMap(db, QStringLiteral(" DELETE FROM MapData WHERE MapNo=:MapNo "), mapNo, error))
        return Failure::Database;
    for (const char* table : {"ControllerUnit", "ControllerParameter", "ControllerTimeZoneGroup", "LinkUnit"})
        if (!execOnMap(db, QStringLiteral(" DELETE FROM %1 WHERE MapNo=:MapNo ").arg(QLatin1String(table)), mapNo,
                       error))
            return Failure::Database;
    if (withMapRow) {
        const QVariantMap row{{QStringLiteral("MapNo"), mapNo},
                              {QStringLiteral("MapName"), map.MapName},
                              {QStringLiteral("MapFile"), map.MapFile},
                              {QStringLiteral("Description"), map.Description}};
        if (!Schema::insertRow(db, QStringLiteral("MapData"), row, error))
            return Failure::Database;
    }

    for (const int i : std::as_const(order)) {
        TControllerRecord c = std::get<TControllerRecord>((*units)[i]);
        // The stored rows were read under the number the controller had until now, so that number
        // is kept for the lookups before the new one replaces it.
        const int oldNo = c.ControllerNo;
        c.ControllerID = newID.value(i);
        c.ControllerNo = c.ControllerID;
        if (!Schema::insertRow(db, QStringLiteral("ControllerUnit"), unitRow(mapNo, c), error))
            return Failure::Database;
        // A stored controller keeps its stored rows; the icon's values (the defaults of a newly
        // placed one) are written only where no row is stored.
        const bool stored = c.RecordState != 2;
        QVariantMap parameters;
        if (stored && storedParameters.contains(oldNo)) {
            parameters = storedParameters.value(oldNo);
        } else {
            // The options come first and the icon's values are laid over them. The options fill
            // columns for which the controller record has no field.
            for (const auto& [name, value] : NewControllerOptions())
                parameters.insert(name, value);
            putParameters(c, &parameters);
        }
        // Stored rows still carry the old number. A controller that had number 3 and now gets ID 5
        // has its old parameters inserted under 5; without these lines they would go back under 3.
        parameters.insert(QStringLiteral("MapNo"), mapNo);
        parameters.insert(QStringLiteral("ControllerNo"), c.ControllerNo);
        QVariantMap zones = stored && storedZones.contains(oldNo) ? storedZones.value(oldNo) : zoneRow(mapNo, c);
        zones.insert(QStringLiteral("MapNo"), mapNo);
        zones.insert(QStringLiteral("ControllerNo"), c.ControllerNo);
        if (!Schema::insertRow(db, QStringLiteral("ControllerParameter"), parameters, error) ||
            !Schema::insertRow(db, QStringLiteral("ControllerTimeZoneGroup"), zones, error))
            return Failure::Database;
    }
    // Links are numbered 1, 2, 3 in list order, whatever number they had before, so a deleted link
    // leaves no gap.
    int linkNo = 0;
    for (Unit& unit : *units)
        if (auto* l = std::get_if<TLinkRecord>(&unit)) {
            TLinkRecord row = *l;
            row.LinkNo = ++linkNo;
            if (!Schema::insertRow(db, QStringLiteral("LinkUnit"), linkRow(mapNo, row), error))
                return Failure::Database;
        }
    // Taken after the last insert and inside the same transaction, so it describes exactly what
    // this save wrote. The caller can pass it as the expected fingerprint of the next save without
    // loading the plan again.
    if (!fingerprintOn(db, mapNo, &out->fingerprint, error))
        return Failure::Database;

    // Written: the objects take their new numbers.
    linkNo = 0;
    // This loop counts links in the same order as the insert loop, so each object gets the LinkNo
    // that its row was written with. UnitIndex is the list place plus 1 and counts controllers and
    // links together. RecordState is left as it was.
    for (int i = 0; i < units->size(); ++i) {
        if (auto* c = std::get_if<TControllerRecord>(&(*units)[i])) {
            c->ControllerID = newID.value(i);
            c->ControllerNo = c->ControllerID;
            c->UnitIndex = i + 1;
            c->MapNo = mapNo;
        } else if (auto* l = std::get_if<TLinkRecord>(&(*units)[i])) {
            l->LinkNo = ++linkNo;
            l->UnitIndex = i + 1;
            l->MapNo = mapNo;
        }
    }
    return Failure::None;
}

} // namespace

// These are column names of the parameter table with their starting values. The list is built on
// the first call, and later calls return a reference to the same one.
const QList<QPair<QString, QVariant>>& NewControllerOptions() {
    static const QList<QPair<QString, QVariant>> options{{QStringLiteral("FORCE"), 0},
                                                         {QStringLiteral("TIMEOUT"), 0},
                                                         {QStringLiteral("TIMEOUT_TIME"), 10},
                                                         {QStringLiteral("INOUT_MODE"), 0},
                                                         {QStringLiteral("INOUT_SWAP"), 0}};
    return options;
}

// On failure *fingerprint is left unchanged, so the result must be checked first. Success with an
// empty text means that the plan has no MapData row. error may be null.
bool Fingerprint(int mapNo, QString* fingerprint, QString* error) {
    QString reason;
    const bool ok = fingerprintOn(connection(), mapNo, fingerprint, &reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

Outcome Save(const TMapRecord& map, QList<Unit>* units, bool withMapRow, const QString* expectedFingerprint) {
    Outcome out;
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        out.failure = Failure::Database;
        out.error = QStringLiteral("no database connection");
        return out;
    }
    ScopedTransaction tx(db);
    if (!tx.active()) {
        out.failure = Failure::Database;
        out.error = tx.errorText();
        return out;
    }
    QList<Unit> written = *units;
    out.failure = write(db, map, &written, withMapRow, expectedFingerprint, &out);
    if (out.failure == Failure::None && !tx.commit(&out.error))
        out.failure = Failure::Database;
    if (out.failure != Failure::None) {
        out.fingerprint.clear();
        return out;
    }
    *units = written;
    return out;
}

} // namespace PlanSave
