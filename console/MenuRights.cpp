/*
 * Turns an operator's numeric right values into the enabled state of the main window's controls.
 * ReadOperatorRights fetches the operator's level row as a map from column name to integer.
 * Evaluate asks for such values through a callback, runs through the rule table and then settles
 * the emergency and alarm controls, which have logic of their own. The two share no state and the
 * caller connects them, so Evaluate can run on made-up values without a database.
 */
#include "console/MenuRights.h"

#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace MenuRights {

const QList<Rule>& Rules() {
    // Built on the first call and shared after that, so the returned reference stays valid. A
    // column may appear in several rules with different bits: UserLog 1 enables mnuUserLog, 2
    // enables mnuReportDesign, 3 enables both. Name a control in one rule only, because Evaluate
    // keeps the result of the last rule that lists it.
    static const QList<Rule> rules = {
        {QStringLiteral("DesignMode"), 2,
         {QStringLiteral("mnuDesignMode"), QStringLiteral("btnAdd"), QStringLiteral("btnDel"),
          QStringLiteral("btnEditSave"), QStringLiteral("btnMap")}},
        {QStringLiteral("ChangePassword"), 1, {QStringLiteral("mnuChangePassword")}},
        {QStringLiteral("PrintSetup"), 1, {QStringLiteral("mnuPrintSetup")}},
        {QStringLiteral("SystemExit"), 1, {QStringLiteral("mnuExit")}},
        {QStringLiteral("Holiday"), 1, {QStringLiteral("mnuHoliday")}},
        {QStringLiteral("EmergencyGroup"), 1, {QStringLiteral("mnuEmergencyGroup")}},
        {QStringLiteral("Department"), 1, {QStringLiteral("mnuDepartment")}},
        {QStringLiteral("Area"), 1, {QStringLiteral("btnDefineArea"), QStringLiteral("mnuArea")}},
        {QStringLiteral("Site"), 1, {QStringLiteral("btnDefineSite"), QStringLiteral("mnuSite")}},
        {QStringLiteral("GlobalParameter"), 1, {QStringLiteral("mnuControllerGlobal")}},
        {QStringLiteral("ControllerParameter"), 1, {QStringLiteral("mnuControllerParameter")}},
        {QStringLiteral("TimeZoneGroup"), 1, {QStringLiteral("mnuTimeZoneGroup")}},
        {QStringLiteral("CardHolder"), 1, {QStringLiteral("mnuHolder")}},
        {QStringLiteral("ControllerProcess"), 1, {QStringLiteral("mnuControllerProcess")}},
        {QStringLiteral("ControllerCopy"), 1, {QStringLiteral("mnuControllerCopy")}},
        {QStringLiteral("CardProcess"), 1, {QStringLiteral("mnuCardProcess")}},
        {QStringLiteral("AlarmType"), 1, {QStringLiteral("mnuAlarmType")}},
        {QStringLiteral("HolderInOut"), 1, {QStringLiteral("mnuHolderInOut")}},
        {QStringLiteral("DoorData"), 1, {QStringLiteral("mnuDoorData")}},
        {QStringLiteral("AlarmData"), 1, {QStringLiteral("mnuAlarmData")}},
        {QStringLiteral("RemoteLog"), 1, {QStringLiteral("mnuRemoteLog")}},
        {QStringLiteral("CommunicationError"), 1, {QStringLiteral("mnuCommunicationError")}},
        {QStringLiteral("UserLog"), 1, {QStringLiteral("mnuUserLog")}},
        {QStringLiteral("UserLog"), 2, {QStringLiteral("mnuReportDesign")}},
        {QStringLiteral("DatabaseDelete"), 1, {QStringLiteral("mnuDatabaseDelete")}},
        {QStringLiteral("ExportTransaction"), 1, {QStringLiteral("mnuExportTransaction")}},
        {QStringLiteral("CommunicationParameter"), 1, {QStringLiteral("mnuCommunicationParameter")}},
        {QStringLiteral("SystemParameter"), 1, {QStringLiteral("mnuSystemParameter")}},
        {QStringLiteral("DatabaseParameter"), 1, {QStringLiteral("mnuDatabaseParameter")}},
        {QStringLiteral("ExportParameter"), 1, {QStringLiteral("mnuExportParameter")}},
        {QStringLiteral("SystemUser"), 1, {QStringLiteral("mnuSystemUser")}},
        {QStringLiteral("LanguageEdit"), 1, {QStringLiteral("mnuLanguageEdit")}},
        {QStringLiteral("LanguageSelect"), 1, {QStringLiteral("mnuLanguageSelect")}},
        {QStringLiteral("ViewScreen"), 1, {QStringLiteral("btnInOut")}},
        {QStringLiteral("OpenDoor"), 1, {QStringLiteral("btnOpen")}},
        {QStringLiteral("RemoteOpenDoor"), 1, {QStringLiteral("btnAlwaysOpen")}},
        {QStringLiteral("RemoteCloseDoor"), 1, {QStringLiteral("btnAlwaysClose")}},
    };
    return rules;
}

Outcome Evaluate(const std::function<int(const QString& column)>& rightOf) {
    Outcome out;
    for (const Rule& rule : Rules()) {
        // The bits are independent and 2 does not imply 1. A DesignMode value of 1 gives 1 & 2 =
        // 0, so the design controls are disabled, while 2 or 3 enables them.
        const bool on = (rightOf(rule.column) & rule.bit) != 0;
        for (const QString& control : rule.controls)
            out.enabled.insert(control, on);
    }
    out.emergencyButtons = true;
    out.pnOpenEnabled = true;
    out.pnCloseEnabled = true;
    // EmergencyOpen is tested first and wins when both rights are held. With open 0 and close 1,
    // pnOpen is disabled, pnClose is drawn pressed and the mode is 0. With both 0, the two panels
    // and the emergency buttons are disabled and the mode keeps its -1.
    if (rightOf(QStringLiteral("EmergencyOpen")) & 1) {
        out.openLowered = true;
        out.closeLowered = false;
        out.emergencyMode = 1;
    } else {
        out.pnOpenEnabled = false;
        if (rightOf(QStringLiteral("EmergencyClose")) & 1) {
            out.closeLowered = true;
            out.openLowered = false;
            out.emergencyMode = 0;
        } else {
            out.pnCloseEnabled = false;
            out.emergencyButtons = false;
        }
    }
    out.localCtrl = (rightOf(QStringLiteral("AlarmStop")) & 1) != 0;
    return out;
}

QHash<QString, int> ReadOperatorRights(int userNo, QString* error) {
    QHash<QString, int> rights;
    if (!frmSysLib || !frmSysLib->adoConn.isOpen()) {
        if (error)
            *error = QStringLiteral("no database connection");
        return rights;
    }
    // The LEFT JOIN keeps an operator whose level row is missing: the query still returns a row,
    // with null level columns that become 0 below.
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral(" SELECT SystemUser.UserNo, SystemUserLevel.* "
                             " FROM SystemUser LEFT JOIN SystemUserLevel ON SystemUser.UserLevelNo = "
                             "SystemUserLevel.UserLevelNo "
                             " WHERE SystemUser.UserNo = :UserNo "));
    q.bindValue(QStringLiteral(":UserNo"), userNo);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return rights;
    }
    // No row means no such operator: the map is empty and error is left untouched, unlike in the
    // two failures above. A caller that wants to tell them apart must pass in an empty string.
    if (!q.next())
        return rights;
    // Taken after next() so that it carries the row's values and not just the field names.
    const QSqlRecord rec = q.record();
    // Columns are taken by whatever name the table gives them, so a new right column needs no
    // change here. A null or plain text converts to no number and is stored as 0, which means no
    // right.
    for (int i = 0; i < rec.count(); ++i) {
        bool ok = false;
        const int v = rec.value(i).toInt(&ok);
        rights.insert(rec.fieldName(i), ok ? v : 0);
    }
    return rights;
}

} // namespace MenuRights
