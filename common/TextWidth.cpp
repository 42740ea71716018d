#include "common/TextWidth.h"

#include <QTextBoundaryFinder>

namespace TextWidth {

QString whole(const QString& text) {
    const qsizetype n = text.size();
    const auto paired = [&](qsizetype i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate())
            return i + 1 < n && text.at(i + 1).isLowSurrogate();
        return i > 0 && text.at(i - 1).isHighSurrogate();
    };
    qsizetype first = 0;
    while (first < n && (!text.at(first).isSurrogate() || paired(first)))
        ++first;
    if (first == n)
        return text;
    QString out = text.left(first);
    out.reserve(n - 1);
    for (qsizetype i = first + 1; i < n; ++i)
        if (!text.at(i).isSurrogate() || paired(i))
            out += text.at(i);
    return out;
}

QString cut(const QString& text, qsizetype width) {
    const QString t = whole(text);
    if (t.size() <= width)
        return t;
    if (width <= 0)
        return {};
    // Whether a character ends at `width` depends on what stands before it and on the one
    // character (up to two units) after it, never on the rest of a long text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(t).left(width + 2));
    finder.setPosition(width);
    const qsizetype end = finder.isAtBoundary() ? width : finder.toPreviousBoundary();
    return t.left(qMax<qsizetype>(end, 0));
}

} // namespace TextWidth
