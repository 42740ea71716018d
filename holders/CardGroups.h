#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Table CardGroup: one row per card and controller saying whether the card opens that
// controller's door and under which of its four time-zone groups. The rules every part of the
// program follows when it creates, repairs or sends these rows live here. All work goes through
// the common connection with bound values.
namespace CardGroups {

struct Row {
    int cardNo = 0;
    int controllerID = 0;
    int enabled = 0;
    int timeZoneGroupNo = 1;
};

// The default row rule: a created row has group 1 and Enabled 0 when [System] CardGroupDisable
// reads as the number 1, otherwise 1. The setting is read at the moment rows are created.
struct DefaultRule {
    bool readable = true; // false: the setting is not a number (no rows are created then)
    int enabled = 1;
};
DefaultRule defaultRule();
// The same value read from a given settings text (tests and callers that hold it).
DefaultRule ruleFromText(const QString& settingText);
// Enabled of a row the rule would create, for a card that has none: what the controller is sent.
// A setting that is no number counts as "0" here.
int defaultEnabled();

// Collapses every (CardNo, ControllerID) pair that has more than one row to one row with the
// values of the first row the database returns. All or nothing: one transaction; *repaired is
// the number of pairs collapsed.
bool repairDuplicates(int* repaired, QString* error);

// Gives the card a default row for every controller of ControllerUnit (enabled or not) that
// has none; existing rows stay as they are. *added is the number of rows created. False with
// the reason when the setting is not a number (nothing added) or the database refused.
bool addDefaultRows(int cardNo, int* added, QString* error);
// The same with the Enabled value already decided (batch callers read the rule once).
bool addDefaultRows(int cardNo, int enabled, int* added, QString* error);

// The card's rows in ControllerID order.
bool rowsOf(int cardNo, QList<Row>* rows, QString* error);
// The same keyed by ControllerID (the first row wins should a pair still be doubled).
bool rowsByController(int cardNo, QMap<int, Row>* rows, QString* error);

// One row's values (the pair must exist); false when no row was changed.
bool setRow(int cardNo, int controllerID, int enabled, int timeZoneGroupNo, QString* error);
// Enabled 0 becomes 1, anything else 0.
bool toggleEnabled(int cardNo, int controllerID, QString* error);
// The save step of the card group form: Enabled outside 0..1 becomes 0, a group outside 1..4
// becomes 1; values inside the ranges stay.
bool clampRows(int cardNo, QString* error);
// Every row of the card (when the card is deleted).
bool deleteRowsOf(int cardNo, QString* error);

// What the controller is sent for a card on one controller: the row's group when it lies in
// 1..4, else 1; valid when the card's Enabled and the row's Enabled are both 1 (what the forms
// show as ticked). A card without a row for the controller is sent as the default row rule
// would create it.
int wireGroup(const std::optional<Row>& row);
bool wireValid(int cardEnabled, const std::optional<Row>& row, int defaultRowEnabled);

} // namespace CardGroups
