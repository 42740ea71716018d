/*
 * Converts between a stored order, whose digits 1 to 8 name fields, and the ticks and positions
 * edited for them, and renders a sample line. fieldsOf and build undo each other for an order
 * without repeats: "31" puts field 3 at 1 and field 1 at 2, and build gives "31" again. No state
 * is shared.
 */
#include "common/ExportOrder.h"

namespace ExportOrder {

QList<Field> fieldsOf(const QString& order) {
    QList<Field> fields(8);
    for (int d = 1; d <= 8; ++d) {
        const int at = order.indexOf(QChar(u'0' + d));
        fields[d - 1].ticked = at >= 0;
        fields[d - 1].position = at >= 0 ? QString::number(at + 1) : QStringLiteral("9");
    }
    return fields;
}

bool build(const QList<Field>& fields, QString* order, QString* badPosition) {
    // Indexed by position directly; slot 0 stays unused.
    QChar placed[10];
    for (int i = 0; i < fields.size() && i < 8; ++i) {
        if (!fields[i].ticked)
            continue;
        bool ok = false;
        const int p = fields[i].position.trimmed().toInt(&ok);
        if (!ok) {
            if (badPosition)
                *badPosition = fields[i].position;
            return false;
        }
        // A whole number outside 1 to 9 is no error: the field is just left out.
        if (p >= 1 && p <= 9)
            placed[p] = QChar(u'1' + i);
    }
    QString result;
    // Fields at 1, 2 and 4 give two digits, since slot 3 is empty.
    for (int p = 1; p <= 9 && !placed[p].isNull(); ++p)
        result += placed[p];
    *order = result;
    return true;
}

static QString sampleOf(QChar digit, const SampleFormat& f) {
    switch (digit.unicode()) {
    case u'1':
        return QStringLiteral("001");
    case u'2':
        // A width of 4 gives "1111"; above 6 it stays at six ones.
        return QStringLiteral("111111").left(qMax(0, f.cardNumber));
    case u'3':
        return f.dateTimeSpace ? QStringLiteral("2001/05/01") : QStringLiteral("20010501");
    case u'4':
        if (f.dateTimeSpace)
            return f.second ? QStringLiteral("12:00:00") : QStringLiteral("12:00");
        return f.second ? QStringLiteral("120000") : QStringLiteral("1200");
    case u'5':
        return QStringLiteral("01");
    case u'6':
        return QStringLiteral("A00001");
    case u'7':
        return QStringLiteral("Holder");
    case u'8':
        return QStringLiteral("Define #1");
    default:
        return {};
    }
}

QString sample(const QString& order, const SampleFormat& format) {
    QString line = format.firstChar;
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0)
            line += format.spaceChar;
        // An unknown character gives an empty field, as in ExportLine::Build.
        line += format.fieldFirstChar + sampleOf(order[i], format) + format.fieldLastChar;
    }
    return line + format.lastChar;
}

} // namespace ExportOrder
