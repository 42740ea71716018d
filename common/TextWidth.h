#pragma once

#include <QString>

// Texts stored into columns of a fixed width. A width counts UTF-16 units, as the forms' length
// limits do; a text cut to it ends between whole characters (a character outside the Basic
// Multilingual Plane, a letter with its combining marks, an emoji sequence are kept or dropped
// whole), so what is stored is always valid text and never wider on a server that counts
// characters.
namespace TextWidth {

// The text without unpaired surrogates: the halves that a length limit (a line edit's, a
// reader's) left of a character it cut.
QString whole(const QString& text);

// The longest start of whole(text) that is at most `width` UTF-16 units long and ends between
// whole characters.
QString cut(const QString& text, qsizetype width);

} // namespace TextWidth
