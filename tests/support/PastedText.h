#pragma once

#include "common/SysLib.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QStringDecoder>

// Text pasted at a field's length limit, which cuts by UTF-16 units, and what a column made of it.
namespace PastedText {

inline const QString Grin = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units

// "O'Brien" and emoji one past `limit` (an even width of 8 or more): the field's limit leaves half
// of the last one.
inline QString acrossLimit(int limit) {
    return QStringLiteral("O'Brien") + Grin.repeated((limit - 8) / 2 + 1);
}
// What a field of that limit holds after the paste: ending in half an emoji.
inline QString cutAtLimit(int limit) {
    return acrossLimit(limit).left(limit);
}
// What is to be stored of it: the emoji that fit whole.
inline QString wholeWithin(int limit) {
    return QStringLiteral("O'Brien") + Grin.repeated((limit - 8) / 2);
}

// Pastes over the field's text as Ctrl+V does.
inline void paste(QLineEdit* field, const QString& text) {
    field->selectAll();
    field->insert(text);
}

// The text of the first row of `SELECT column FROM from`, read as the bytes the database holds
// and decoded as strict UTF-8, trailing blanks dropped: "<not UTF-8: hex>" for bytes that are not
// text, "<none>" without a row.
inline QString stored(const QString& column, const QString& from) {
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(QStringLiteral("SELECT HEX(%1) FROM %2").arg(column, from)) || !q.next())
        return QStringLiteral("<none>");
    const QByteArray bytes = QByteArray::fromHex(q.value(0).toString().toLatin1());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("<not UTF-8: %1>").arg(QString::fromLatin1(bytes.toHex()));
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.left(end);
}

} // namespace PastedText
