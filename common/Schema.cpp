/*
 * Holds a database layout as data and turns it into SQL. build() fills the list of tables once and
 * tables() keeps it; the statement functions take a Table and leave types, quoting and the record
 * key to SqlDialect, so one description serves different databases. insertRow checks table and
 * column names against the same list and cuts text to the column's width before it writes. Tables,
 * record keys and indexes are put together in that order, as each step needs the one before.
 */
#include "common/Schema.h"

#include "common/TextWidth.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Schema {

namespace {

// def is SQL text that columnType appends as it stands, so any quotes are part of it, as in "'1'"
// against "0" or "NULL". An empty def means no DEFAULT clause.
Column smallInt(const QString& name, const QString& def = QString()) { return Column{name, Type::SmallInt, 0, def}; }
// Makes the column NOT NULL, but it becomes the primary key only where the table names it in its
// last field. createStatement quotes that field as one name, so tables with two key columns, such
// as ControllerUnit, leave it empty.
Column key(const QString& name, Type type = Type::SmallInt) {
    Column c{name, type};
    c.notNull = true;
    return c;
}
Column intCol(const QString& name, const QString& def = QString()) { return Column{name, Type::Int, 0, def}; }
Column charCol(const QString& name, int width) { return Column{name, Type::Char, width}; }
Column varChar(const QString& name, int width, const QString& def = QString()) {
    return Column{name, Type::VarChar, width, def};
}
Column dateCol(const QString& name) { return Column{name, Type::Date}; }
Column dateTimeCol(const QString& name) { return Column{name, Type::DateTime}; }
// Marks a column that an older database may lack. c is taken by value, so a call can wrap a
// finished column inside a list; zero and null are passed on as zeroOnUpgrade and nullOnUpgrade.
Column later(Column c, bool zero = false, bool null = false) {
    c.addedLater = true;
    c.zeroOnUpgrade = zero;
    c.nullOnUpgrade = null;
    return c;
}

// A name list: number, name and description, keyed by the number.
Table nameList(const QString& table, const QString& prefix) {
    // The prefix supplies the column names: "Area" gives AreaNo, AreaName and Description, with
    // AreaNo as the primary key.
    return Table{table, {key(prefix + QStringLiteral("No")), charCol(prefix + QStringLiteral("Name"), 20),
                         charCol(QStringLiteral("Description"), 40)},
                 prefix + QStringLiteral("No")};
}

// A code table: number and name, keyed by the number.
Table codeTable(const QString& table, int nameWidth = 20) {
    return Table{table, {key(table + QStringLiteral("No")), charCol(table + QStringLiteral("Name"), nameWidth)},
                 table + QStringLiteral("No")};
}

// A table that needs loops or extra fields is built in a local variable and appended when
// complete. The list stores a copy, so a change to the local after that would be lost. The record
// keys and indexes are attached at the end, because both find their tables by name in the finished
// list.
QList<Table> build() {
    QList<Table> t;
    t << Table{QStringLiteral("MapData"),
               {key(QStringLiteral("MapNo")), charCol(QStringLiteral("MapName"), 20),
                charCol(QStringLiteral("MapFile"), 80), charCol(QStringLiteral("Description"), 40)},
               QStringLiteral("MapNo")};

    // Conmode and Convalue are the columns an older table may lack. The default of Convalue is the
    // SQL word NULL, not a string, so a row that never got a value matches the first of the two
    // updates below.
    Table unit{QStringLiteral("ControllerUnit"),
               {key(QStringLiteral("MapNo")), key(QStringLiteral("ControllerNo")),
                charCol(QStringLiteral("ControllerName"), 20), smallInt(QStringLiteral("ControllerEnabled")),
                smallInt(QStringLiteral("Activate")), smallInt(QStringLiteral("ControllerID")),
                charCol(QStringLiteral("ControllerSERIAL"), 8), charCol(QStringLiteral("EmergencyGroupFlag"), 10),
                charCol(QStringLiteral("Site"), 20), smallInt(QStringLiteral("ShowLeft")),
                smallInt(QStringLiteral("ShowTop")), charCol(QStringLiteral("Description"), 40),
                later(smallInt(QStringLiteral("Conmode"), QStringLiteral("0"))),
                later(varChar(QStringLiteral("Convalue"), 30, QStringLiteral("NULL")))},
               QString()};
    // Controllers that existed before network mode are on the RS485 bus.
    unit.afterUpgrade << QStringLiteral("UPDATE ControllerUnit SET Conmode = 0 WHERE Convalue IS NULL")
                      << QStringLiteral("UPDATE ControllerUnit SET Conmode = 0 WHERE Convalue = ''");
    t << unit;

    t << Table{QStringLiteral("LinkUnit"),
               {key(QStringLiteral("MapNo")), key(QStringLiteral("LinkNo")), charCol(QStringLiteral("LinkName"), 20),
                smallInt(QStringLiteral("LinkMapNo")), smallInt(QStringLiteral("ShowLeft")),
                smallInt(QStringLiteral("ShowTop")), smallInt(QStringLiteral("ShowWidth")),
                smallInt(QStringLiteral("ShowHeight")), charCol(QStringLiteral("Description"), 40)},
               QString()};
    t << nameList(QStringLiteral("Area"), QStringLiteral("Area"));
    t << nameList(QStringLiteral("Site"), QStringLiteral("Site"));
    t << nameList(QStringLiteral("Department"), QStringLiteral("Department"));
    t << Table{QStringLiteral("EmergencyGroup"),
               {key(QStringLiteral("EmergencyGroupNo")), charCol(QStringLiteral("EmergencyGroupName"), 20),
                charCol(QStringLiteral("OpenSound"), 80), charCol(QStringLiteral("CloseSound"), 80),
                smallInt(QStringLiteral("OpenAlarmTypeNo")), smallInt(QStringLiteral("CloseAlarmTypeNo")),
                smallInt(QStringLiteral("OpenKey")), smallInt(QStringLiteral("CloseKey")),
                charCol(QStringLiteral("Description"), 40)},
               QStringLiteral("EmergencyGroupNo")};

    t << Table{QStringLiteral("InOutType"),
               {key(QStringLiteral("InOutTypeNo")), charCol(QStringLiteral("InOutTypeName"), 20),
                charCol(QStringLiteral("InOutTypeCode"), 20)},
               QStringLiteral("InOutTypeNo")};
    t << Table{QStringLiteral("AlarmType"),
               {key(QStringLiteral("AlarmTypeNo")), charCol(QStringLiteral("AlarmTypeName"), 20),
                charCol(QStringLiteral("AlarmTypeSound"), 80)},
               QStringLiteral("AlarmTypeNo")};
    t << codeTable(QStringLiteral("LevelType"));
    t << codeTable(QStringLiteral("AccessType"));
    t << codeTable(QStringLiteral("InputEvent"));
    t << codeTable(QStringLiteral("OutputAction"));
    t << codeTable(QStringLiteral("RemoteType"));
    t << Table{QStringLiteral("RunType"),
               {key(QStringLiteral("RunTypeNo")), charCol(QStringLiteral("RunTypeTag"), 40),
                charCol(QStringLiteral("RunTypeName"), 40)},
               QStringLiteral("RunTypeNo")};

    // Day and time of an event are stored in separate columns, a date and a text of 8 characters.
    // InOut, RemoteControl and UserRun use the same split, so putting events in order takes both
    // columns.
    t << Table{QStringLiteral("CommunicationError"),
               {smallInt(QStringLiteral("ControllerID")), dateCol(QStringLiteral("CommunicationDate")),
                charCol(QStringLiteral("CommunicationTime"), 8), smallInt(QStringLiteral("CommunicationErrorTypeNo"))},
               QString()};
    t << codeTable(QStringLiteral("CommunicationErrorType"));
    t << Table{QStringLiteral("InOut"),
               {smallInt(QStringLiteral("ControllerID")), smallInt(QStringLiteral("InOutTypeNo")),
                smallInt(QStringLiteral("No1")), smallInt(QStringLiteral("No2")), intCol(QStringLiteral("CardNo")),
                dateCol(QStringLiteral("IODate")), charCol(QStringLiteral("IOTime"), 8)},
               QString()};
    t << Table{QStringLiteral("Holiday"),
               {key(QStringLiteral("HolidayNo")), charCol(QStringLiteral("HolidayName"), 20),
                smallInt(QStringLiteral("HolidayMonth")), smallInt(QStringLiteral("HolidayDay")),
                charCol(QStringLiteral("Description"), 40)},
               QString()};

    Table ioReport{QStringLiteral("IOReport"), {}, QString()};
    for (const char* n : {"ControllerID1", "ControllerID2", "DoorNo1", "DoorNo2"})
        ioReport.columns << smallInt(QLatin1String(n));
    // The loop has filled positions 0 to 3, so inserting at 4 and 5 puts the card numbers behind
    // DoorNo2 and ahead of the department columns appended next.
    ioReport.columns.insert(4, intCol(QStringLiteral("CardNo1")));
    ioReport.columns.insert(5, intCol(QStringLiteral("CardNo2")));
    ioReport.columns << smallInt(QStringLiteral("DepartmentNo1")) << smallInt(QStringLiteral("DepartmentNo2"));
    t << ioReport;

    t << Table{QStringLiteral("RemoteControl"),
               {smallInt(QStringLiteral("UserNo")), smallInt(QStringLiteral("ControllerID")),
                smallInt(QStringLiteral("EmergencyGroupNo")), dateCol(QStringLiteral("RemoteDate")),
                charCol(QStringLiteral("RemoteTime"), 8), smallInt(QStringLiteral("RemoteTypeNo"))},
               QString()};

    Table title{QStringLiteral("ReportTitle"),
                {charCol(QStringLiteral("ReportCorp"), 40), charCol(QStringLiteral("ReportName"), 40)},
                QString()};
    for (int i = 1; i <= 20; ++i)
        title.columns << charCol(QStringLiteral("ReportField%1").arg(i), 20);
    title.columns << charCol(QStringLiteral("Description"), 20) << charCol(QStringLiteral("PrintDate"), 20)
                  << charCol(QStringLiteral("Page"), 10) << charCol(QStringLiteral("Range"), 40);
    t << title;

    Table report{QStringLiteral("Report"), {intCol(QStringLiteral("ReportNo")), charCol(QStringLiteral("ReportName"), 40)},
                 QString()};
    for (int i = 1; i <= 10; ++i)
        report.columns << intCol(QStringLiteral("ReportNum%1").arg(i));
    for (int i = 1; i <= 30; ++i)
        report.columns << charCol(QStringLiteral("ReportField%1").arg(i), 60);
    report.columns << charCol(QStringLiteral("Description"), 40);
    t << report;

    // UserPass takes its width from UserPassWidth because it has to hold a password hash and not
    // just the typed text; a hash that was cut could not be verified again.
    t << Table{QStringLiteral("SystemUser"),
               {key(QStringLiteral("UserNo")), smallInt(QStringLiteral("UserLevelNo"), QStringLiteral("'1'")),
                charCol(QStringLiteral("UserId"), 20), varChar(QStringLiteral("UserPass"), UserPassWidth),
                charCol(QStringLiteral("UserName"), 40)},
               QStringLiteral("UserNo")};

    Table level{QStringLiteral("SystemUserLevel"),
                {key(QStringLiteral("UserLevelNo")), charCol(QStringLiteral("UserLevelName"), 20)},
                QStringLiteral("UserLevelNo")};
    // AddLevel inserts only number and name, so through this default a new level starts with 1 in
    // all 43 rights. That is the bit ConfirmOperator tests, so the level grants everything until
    // SaveLevel writes other values.
    for (const QString& right : rightColumns())
        level.columns << smallInt(right, QStringLiteral("'1'"));
    t << level;

    t << Table{QStringLiteral("UserRun"),
               {smallInt(QStringLiteral("UserNo")), smallInt(QStringLiteral("RunTypeNo")),
                dateCol(QStringLiteral("RunDate")), charCol(QStringLiteral("RunTime"), 8)},
               QString()};

    Table zones{QStringLiteral("ControllerTimeZoneGroup"), {key(QStringLiteral("MapNo")), key(QStringLiteral("ControllerNo"))},
                QString()};
    // Each turn adds five columns whose names differ from those of the other groups only in the
    // last digit. Four turns and the two keys make 22 columns.
    for (int g = 1; g <= 4; ++g) {
        zones.columns << smallInt(QStringLiteral("DoorAccess%1").arg(g), QStringLiteral("'1'"))
                      << smallInt(QStringLiteral("InTimer%1").arg(g), QStringLiteral("'2'"))
                      << smallInt(QStringLiteral("OutTimer%1").arg(g), QStringLiteral("'2'"))
                      << charCol(QStringLiteral("Week%1").arg(g), 7)
                      << smallInt(QStringLiteral("Holiday%1").arg(g), QStringLiteral("'1'"));
    }
    t << zones;

    // The order of the loops below is the column order of a newly created table. It has 62
    // columns: 41 that are not marked as added later, 16 for the auto-open zones and 5 flags.
    Table param{QStringLiteral("ControllerParameter"), {key(QStringLiteral("MapNo")), key(QStringLiteral("ControllerNo"))},
                QString()};
    for (int i = 1; i <= 3; ++i)
        param.columns << charCol(QStringLiteral("MasterCard%1").arg(i), 10)
                      << smallInt(QStringLiteral("MasterPin%1").arg(i), QStringLiteral("'7926'"));
    param.columns << smallInt(QStringLiteral("EnabledDuress"), QStringLiteral("'0'"));
    for (int i = 1; i <= 4; ++i)
        param.columns << smallInt(QStringLiteral("DuressPin%1").arg(i), QStringLiteral("'8693'"));
    // Read at i - 1, so entry 0 belongs to DI1: DI1 gets '1', DI2 '2', DI5 and DI6 '5' and the
    // rest '0'. The array needs an entry for each turn of the loop, or the loop reads past its
    // end.
    const char* diDefaults[] = {"1", "2", "0", "0", "5", "5", "0", "0"};
    for (int i = 1; i <= 8; ++i)
        param.columns << smallInt(QStringLiteral("DI%1").arg(i), QStringLiteral("'%1'").arg(QLatin1String(diDefaults[i - 1])));
    for (int i = 1; i <= 8; ++i)
        param.columns << smallInt(QStringLiteral("DIS%1").arg(i), QStringLiteral("'0'"));
    // The same scheme for two sets of four: K1 gets '1' and K2 '2', K3 and K4 '0', while KT2 gets
    // '2' and the other KT columns '5'.
    const char* kDefaults[] = {"1", "2", "0", "0"};
    const char* ktDefaults[] = {"5", "2", "5", "5"};
    for (int i = 1; i <= 4; ++i)
        param.columns << smallInt(QStringLiteral("K%1").arg(i), QStringLiteral("'%1'").arg(QLatin1String(kDefaults[i - 1])));
    for (int i = 1; i <= 4; ++i)
        param.columns << smallInt(QStringLiteral("KT%1").arg(i),
                                  QStringLiteral("'%1'").arg(QLatin1String(ktDefaults[i - 1])));
    // These four names carry no number and default to 7:00 and 19:00. The loop that follows adds
    // StartHour1 to EndMinute4 beside them, all with '0'.
    param.columns << smallInt(QStringLiteral("StartHour"), QStringLiteral("'7'"))
                  << smallInt(QStringLiteral("StartMinute"), QStringLiteral("'0'"))
                  << smallInt(QStringLiteral("EndHour"), QStringLiteral("'19'"))
                  << smallInt(QStringLiteral("EndMinute"), QStringLiteral("'0'"));
    // The auto-open zones of later firmware: older rows keep what the server gives them.
    for (int z = 1; z <= 4; ++z)
        for (const char* part : {"StartHour", "StartMinute", "EndHour", "EndMinute"})
            param.columns << later(smallInt(QLatin1String(part) + QString::number(z), QStringLiteral("'0'")));
    // The flags of later firmware: a failed upgrade of one of them does not stop the start.
    for (Column c : {later(smallInt(QStringLiteral("FORCE"), QStringLiteral("0")), true),
                     later(smallInt(QStringLiteral("TIMEOUT"), QStringLiteral("0")), true),
                     later(intCol(QStringLiteral("TIMEOUT_TIME"), QStringLiteral("0")), true),
                     later(smallInt(QStringLiteral("INOUT_MODE"), QStringLiteral("0")), true),
                     later(smallInt(QStringLiteral("INOUT_SWAP"), QStringLiteral("0")), true)}) {
        // later() has no parameter for this flag, so it is set on the loop's own copy before that
        // copy is appended. The true passed to later() above sets zeroOnUpgrade, which the
        // auto-open columns leave off.
        c.failureIgnored = true;
        param.columns << c;
    }
    t << param;

    // CardNo is given as Int because key() would otherwise make it a SmallInt, which ends at
    // 32767; InOut and CardGroup store it as Int too. ShowText passes false and true to later(),
    // so it is marked nullOnUpgrade and not zeroOnUpgrade.
    Table card{QStringLiteral("Card"),
               {key(QStringLiteral("CardNo"), Type::Int), smallInt(QStringLiteral("Enabled")),
                charCol(QStringLiteral("CardID"), 10), charCol(QStringLiteral("Staff"), 16),
                charCol(QStringLiteral("Holder"), 20), smallInt(QStringLiteral("DepartmentNo")),
                charCol(QStringLiteral("PositionName"), 20), smallInt(QStringLiteral("PIN")),
                charCol(QStringLiteral("UserDefinable1"), 20), charCol(QStringLiteral("UserDefinable2"), 20),
                charCol(QStringLiteral("Site"), 20), charCol(QStringLiteral("Area"), 20),
                dateCol(QStringLiteral("StartDate")), dateCol(QStringLiteral("ExpiredDate")),
                charCol(QStringLiteral("Photo"), 80), charCol(QStringLiteral("Description"), 40),
                later(varChar(QStringLiteral("ShowText"), 128), false, true)},
               QStringLiteral("CardNo")};
    t << card;
    t << Table{QStringLiteral("CardGroup"),
               {key(QStringLiteral("CardNo"), Type::Int), key(QStringLiteral("ControllerID")),
                smallInt(QStringLiteral("Enabled")), smallInt(QStringLiteral("TimeZoneGroupNo"))},
               QString()};
    // The card-group changes the main window's schedule carried out, for the card change report.
    t << Table{QStringLiteral("CardGroupScheduleLog"),
               {key(QStringLiteral("ChangeLogNo"), Type::Int), dateCol(QStringLiteral("ChangeDate")),
                dateTimeCol(QStringLiteral("ChangeTime")), intCol(QStringLiteral("CardNo")),
                charCol(QStringLiteral("Holder"), 20), varChar(QStringLiteral("ChangeContent"), 128)},
               QStringLiteral("ChangeLogNo")};
    t << Table{QStringLiteral("RemoteCommand"), {charCol(QStringLiteral("CommandString"), 250)}, QString()};
    t << Table{QStringLiteral("RemoteBuffer"), {charCol(QStringLiteral("BufferString"), 250)}, QString()};

    // The record tables are read by day (views, purge, newest events) and, for InOut, by the
    // confirming read of a stored event (its day, time, controller and card).
    for (Table& each : t)
        for (const char* records : {"InOut", "UserRun", "RemoteControl", "CommunicationError"})
            if (each.name == QLatin1String(records))
                each.recordKey = each.name + QStringLiteral("No");
    // Attaches an index to the table with exactly that name. t is captured by reference, so the
    // change lands in the list that is returned. A name that matches no table adds nothing and
    // reports nothing, so a misspelt one shows only as a missing index.
    const auto index = [&t](const QString& table, const QString& name, const QStringList& columns,
                            const QStringList& carried = {}) {
        for (Table& each : t)
            if (each.name == table)
                each.indexes << Index{name, columns, carried};
    };
    // With the day first and the time second, a range of days is one unbroken stretch of the
    // index. Controller and card come last and narrow a search that already fixes both.
    index(QStringLiteral("InOut"), QStringLiteral("IX_InOut_IODate"),
          {QStringLiteral("IODate"), QStringLiteral("IOTime"), QStringLiteral("ControllerID"), QStringLiteral("CardNo")});
    // The holder passages of one card, holder or staff number over a long range are found through
    // the card and read in the views' order (day, time, controller, record). The code is carried
    // too: with it the index holds every InOut column the holder view reads, so a page of a card
    // does not read up to a page's worth of table rows scattered over the whole history.
    index(QStringLiteral("InOut"), QStringLiteral("IX_InOut_CardNo"),
          {QStringLiteral("CardNo"), QStringLiteral("IODate"), QStringLiteral("IOTime"), QStringLiteral("ControllerID")},
          {QStringLiteral("InOutTypeNo")});
    // The newest-alarms and newest-door windows ask for a range of codes, newest first, and
    // name each event's door: without these each refresh walks the whole table.
    index(QStringLiteral("InOut"), QStringLiteral("IX_InOut_InOutTypeNo"),
          {QStringLiteral("InOutTypeNo"), QStringLiteral("IODate"), QStringLiteral("IOTime")});
    index(QStringLiteral("ControllerUnit"), QStringLiteral("IX_ControllerUnit_ControllerID"), {QStringLiteral("ControllerID")});
    // A controller's parameter set and time-zone groups are found by plan and number; the settings
    // copy and the bulk download do so for every controller of the site.
    for (const char* table : {"ControllerParameter", "ControllerTimeZoneGroup"})
        index(QLatin1String(table), QStringLiteral("IX_%1_Controller").arg(QLatin1String(table)),
              {QStringLiteral("MapNo"), QStringLiteral("ControllerNo")});
    // This index and the next two lead with the date, so a range of days, as RecordDelete asks
    // for, can be found by the first column alone.
    index(QStringLiteral("UserRun"), QStringLiteral("IX_UserRun_RunDate"), {QStringLiteral("RunDate"), QStringLiteral("RunTime")});
    index(QStringLiteral("RemoteControl"), QStringLiteral("IX_RemoteControl_RemoteDate"),
          {QStringLiteral("RemoteDate"), QStringLiteral("RemoteTime")});
    index(QStringLiteral("CommunicationError"), QStringLiteral("IX_CommunicationError_CommunicationDate"),
          {QStringLiteral("CommunicationDate"), QStringLiteral("CommunicationTime")});
    // A card's access rows are read, created and repaired by card and controller (2000 cards on
    // up to 999 controllers).
    index(QStringLiteral("CardGroup"), QStringLiteral("IX_CardGroup_CardNo"),
          {QStringLiteral("CardNo"), QStringLiteral("ControllerID")});
    // The card process reads one controller's rows in card order for every controller it loads.
    index(QStringLiteral("CardGroup"), QStringLiteral("IX_CardGroup_ControllerID"),
          {QStringLiteral("ControllerID"), QStringLiteral("CardNo")});
    return t;
}

} // namespace

// This is the column order of a new SystemUserLevel table, while RightColumns() in
// common/Operators.cpp follows the rights dialog. The two are matched by name only, so a new right
// has to be added to both: ReadLevel selects its names in one statement, and a single one that the
// table lacks makes the whole read fail.
const QStringList& rightColumns() {
    static const QStringList names{
        QStringLiteral("MainSystem"),        QStringLiteral("DesignMode"),
        QStringLiteral("SystemExit"),        QStringLiteral("ChangePassword"),
        QStringLiteral("LanguageEdit"),      QStringLiteral("LanguageSelect"),
        QStringLiteral("SystemUser"),        QStringLiteral("SystemUserLevel"),
        QStringLiteral("PrintSetup"),        QStringLiteral("CommunicationParameter"),
        QStringLiteral("SystemParameter"),   QStringLiteral("DatabaseParameter"),
        QStringLiteral("ExportParameter"),   QStringLiteral("GlobalParameter"),
        QStringLiteral("ControllerParameter"), QStringLiteral("TimeZoneGroup"),
        QStringLiteral("Holiday"),           QStringLiteral("CardHolder"),
        QStringLiteral("EmergencyGroup"),    QStringLiteral("ControllerCopy"),
        QStringLiteral("ControllerProcess"), QStringLiteral("CardProcess"),
        QStringLiteral("Department"),        QStringLiteral("Area"),
        QStringLiteral("Site"),              QStringLiteral("AlarmType"),
        QStringLiteral("IOStatus"),          QStringLiteral("HolderInOut"),
        QStringLiteral("AlarmData"),         QStringLiteral("DoorData"),
        QStringLiteral("RemoteLog"),         QStringLiteral("CommunicationError"),
        QStringLiteral("UserLog"),           QStringLiteral("ExportTransaction"),
        QStringLiteral("DatabaseDelete"),    QStringLiteral("EmergencyOpen"),
        QStringLiteral("EmergencyClose"),    QStringLiteral("OpenDoor"),
        QStringLiteral("RemoteOpenDoor"),    QStringLiteral("RemoteCloseDoor"),
        QStringLiteral("ViewScreen"),        QStringLiteral("AlarmStop"),
        QStringLiteral("AlarmOk")};
    return names;
}

// Ignores letter case and returns nullptr for an unknown name. The pointer leads into this table's
// own list, so it is valid only as long as the Table lives and its columns stay unchanged.
const Column* Table::column(const QString& columnName) const {
    for (const Column& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList Table::columnNames() const {
    QStringList out;
    for (const Column& c : columns)
        out << c.name;
    return out;
}

// build() runs on the first call, and the local static keeps its result until the program ends.
// The list is const, so pointers from table() stay valid and may be kept.
const QList<Table>& tables() {
    static const QList<Table> all = build();
    return all;
}

const Table* table(const QString& name) {
    for (const Table& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Appends in the order type, DEFAULT, NOT NULL. UserLevelNo of SystemUser gets DEFAULT '1' after
// the dialect's type; MapNo has no default and gets only NOT NULL. The default goes in unescaped,
// so it has to be valid SQL text of the layout and never a value from input.
QString columnType(const Column& column, const SqlDialect& dialect) {
    QString s = dialect.columnType(column.type, column.width);
    if (!column.defaultText.isEmpty())
        s += QStringLiteral(" DEFAULT ") + column.defaultText;
    if (column.notNull)
        s += QStringLiteral(" NOT NULL");
    return s;
}

// For Area this gives three column lines and a PRIMARY KEY line on AreaNo. Each name goes through
// dialect.quote, which matters for names such as Range that can be a reserved word in SQL.
QString createStatement(const Table& table, const SqlDialect& dialect) {
    QStringList lines;
    for (const Column& c : table.columns)
        lines << dialect.quote(c.name) + u' ' + columnType(c, dialect);
    // The record key is not among table.columns and gets its line here. When the dialect gives no
    // type for it, the table is created without that column.
    if (!table.recordKey.isEmpty() && !dialect.recordKeyType().isEmpty())
        lines << dialect.quote(table.recordKey) + u' ' + dialect.recordKeyType();
    if (!table.primaryKey.isEmpty())
        lines << QStringLiteral("PRIMARY KEY (") + dialect.quote(table.primaryKey) + u')';
    return QStringLiteral("CREATE TABLE ") + dialect.quote(table.name) + QStringLiteral(" (\n ") +
           lines.join(QStringLiteral(",\n ")) + u')';
}

// The dialect makes the final list from the index columns, the record key and the carried columns.
// The record key is empty except for the four record tables.
QStringList indexColumns(const Table& table, const Index& index, const SqlDialect& dialect) {
    return dialect.indexColumns(index.columns, table.recordKey, index.carried);
}

QString createIndexStatement(const Table& table, const Index& index, const SqlDialect& dialect) {
    QStringList columns;
    for (const QString& c : indexColumns(table, index, dialect))
        columns << dialect.quote(c);
    return QStringLiteral("CREATE INDEX ") + dialect.quote(index.name) + QStringLiteral(" ON ") +
           dialect.quote(table.name) + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + u')';
}

// Only text for Char and VarChar columns is cut. A null passes unchanged, so it is stored as NULL
// and does not turn into an empty string.
QVariant fitted(const Column& column, const QVariant& value) {
    if (value.isNull() || (column.type != Type::Char && column.type != Type::VarChar))
        return value;
    return TextWidth::cut(value.toString(), column.width);
}

// All names are checked before the database is touched, and a column absent from the map gets the
// table's default. error is written without a test, so it must not be null.
bool insertRow(const QSqlDatabase& db, const QString& tableName, const QVariantMap& values, QString* error) {
    const Table* t = table(tableName);
    if (!t) {
        *error = QStringLiteral("unknown table %1").arg(tableName);
        return false;
    }
    const SqlDialect dialect(db);
    QStringList names, marks;
    QVariantList bound;
    // names, marks and bound grow by one entry each turn, which keeps the question marks and the
    // values in the same order. The SQL gets the layout's spelling of a name, and the value itself
    // is bound.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const Column* c = t->column(it.key());
        // An unknown column refuses the whole row. That includes a record key such as InOutNo,
        // which is not an entry of columns, so callers leave it out.
        if (!c) {
            *error = QStringLiteral("table %1 has no column %2").arg(t->name, it.key());
            return false;
        }
        names << dialect.quote(c->name);
        marks << QStringLiteral("?");
        bound << fitted(*c, it.value());
    }
    QSqlQuery q(db);
    const QString sql = QStringLiteral("INSERT INTO ") + dialect.quote(t->name) + QStringLiteral(" (") +
                        names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        marks.join(QStringLiteral(", ")) + u')';
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : bound)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace Schema
