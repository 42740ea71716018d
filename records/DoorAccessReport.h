#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The data of the door access-rights report: which card may pass which door under which
// time-zone group, by card, by department or by door; the pick lists of its dialog; and the
// completion that gives every card a card-group row for every controller it lacks.
namespace DoorAccessReport {

enum class By { Card, Department, Door };

// One entry of a pick list: the text shown and the value behind it (empty for the All entry).
struct Entry {
    QString text;
    QString value;
    bool operator==(const Entry&) const = default;
};

// The lists of the dialog in table order, the All entry (allText) first; empty when the table is.
bool cardList(const QString& allText, QList<Entry>* entries, QString* error);
bool departmentList(const QString& allText, QList<Entry>* entries, QString* error);
bool doorList(const QString& allText, QList<Entry>* entries, QString* error);

// Every card gets a CardGroup row for every controller that has none for it, created by the
// default card-group rule ([System] CardGroupDisable), like every other new card-group row;
// existing rows stay. progress(done, cards) after each card. *added: rows created.
bool complete(int* added, QString* error, const std::function<void(int, int)>& progress = {});

// The report table: one row of ten text fields per (card, controller, time-zone-group row) that
// passes, group 1 to 4 in turn, then in the text order of the selection's index field (card
// number, or department or controller number). value: the chosen entry's value; empty: all.
constexpr int Fields = 10;
bool build(By by, const QString& value, QList<QStringList>* rows, QString* error);

} // namespace DoorAccessReport
