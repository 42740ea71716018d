#pragma once

#include <QList>
#include <QString>

// The export line's field order as the export settings dialog edits it, and its sample line.
namespace ExportOrder {

// One of the eight fields (digit 1 to 8 of the order) with its tick and typed position.
struct Field {
    bool ticked = false;
    QString position; // "1" to "9"; anything else places nothing
};

// Each field's tick and position for a stored order: ticked at the 1-based place of its first
// occurrence, otherwise unticked at "9".
QList<Field> fieldsOf(const QString& order);

// The order the fields give: slot p holds the last ticked field placed at p (1 to 9); the digits
// run from slot 1 up to the first empty slot. False (order untouched) when a ticked field's
// position is not a whole number; *badPosition then holds that text.
bool build(const QList<Field>& fields, QString* order, QString* badPosition = nullptr);

struct SampleFormat {
    QString firstChar, lastChar, spaceChar, fieldFirstChar, fieldLastChar;
    int cardNumber = 6;
    bool dateTimeSpace = true;
    bool second = true;
};

// The sample line of an order: each character's sample inside the field separators, the space
// text between fields, the first and last texts around the whole.
QString sample(const QString& order, const SampleFormat& format);

} // namespace ExportOrder
