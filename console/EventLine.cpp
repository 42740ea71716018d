/*
 * Decodes a controller's fixed-width event line into fields, builds and appends log lines, and
 * puts new events at the top of a pair of grids. The functions share no state and can be called on
 * their own; only the grids carry something between calls, a Tag property that marks them as
 * started.
 */
#include "console/EventLine.h"
#include "console/GridCell.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "platform/FileGuard.h"

#include <QFile>
#include <QTableWidget>

namespace {

// The integer of a field, 0 when it is not a number.
int fieldInt(const QString& s) {
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : 0;
}

// Accepts only 0 to 9. QString::toInt alone would also take a sign, so a damaged stamp could pass
// as numbers.
bool allDigits(const QString& s) {
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// The fields are controller ID (3 characters), date (8), time (6), card number (4) and code (2),
// 23 in all. "00720240131240000001205" gives controller 7, 2024/01/31, time text "24:00:00" with
// timeValid false, card 12 and code 5. A bad length or date rejects the line, whereas an ID, card
// or code that is not a number becomes 0.
bool ControllerEvent::Decode(const QString& line, ControllerEvent* out, QString* why) {
    auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (line.size() != 23)
        return fail(QStringLiteral("event line of %1 characters").arg(line.size()));
    // Filled apart from the caller's object, so a rejected line leaves out unchanged.
    ControllerEvent e;
    e.controllerID = fieldInt(line.mid(0, 3));
    e.stamp = line.mid(3, 14);
    if (!allDigits(e.stamp))
        return fail(QStringLiteral("event date and time \"%1\" are not digits").arg(e.stamp));
    e.date = QDate(line.mid(3, 4).toInt(), line.mid(7, 2).toInt(), line.mid(9, 2).toInt());
    if (!e.date.isValid())
        return fail(QStringLiteral("event date \"%1\" is not a calendar date").arg(e.stamp.left(8)));
    // A time the clock cannot show (hour 24, second 60) still belongs to a real event: it is
    // kept as the controller sent it.
    e.timeValid = QTime(line.mid(11, 2).toInt(), line.mid(13, 2).toInt(), line.mid(15, 2).toInt()).isValid();
    e.dateText = QString::asprintf("%04d/%02d/%02d", e.date.year(), e.date.month(), e.date.day());
    e.timeText = line.mid(11, 2) + u':' + line.mid(13, 2) + u':' + line.mid(15, 2);
    e.cardNo = fieldInt(line.mid(17, 4));
    e.code = fieldInt(line.mid(21, 2));
    *out = e;
    return true;
}

QString TimeOutLogLine(int controllerID, const QDateTime& now, const QString& text) {
    const QDate d = now.date();
    const QTime t = now.time();
    // The text is joined on after formatting, so a percent sign in it is kept as it is. A line
    // starts like "ID:007 2024/01/31 08:05:09 - ".
    return QString::asprintf("ID:%03d %04d/%02d/%02d %02d:%02d:%02d - ", controllerID, d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second()) +
           text;
}

bool AppendTextLine(const QString& fileName, const QString& line, QString* error) {
    if (const QString refused = FileGuard::writeRefusal(fileName); !refused.isEmpty()) {
        if (error)
            *error = GetMessageText(QStringLiteral("FileProtected"), CommonLanguageFile)
                         .replace(QLatin1String("%1"), refused);
        return false;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    const QByteArray data = (line + u'\n').toUtf8();
    // The size is compared in UTF-8 bytes, not characters. Flushing here brings out a write error,
    // such as a full disk, while it can still be returned; on closing it would go unnoticed.
    if (f.write(data) != data.size() || !f.flush()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    return true;
}

// Row 0 is never written here and row 1 is the newest event. Both grids must have the same number
// of rows, since the count is taken from view alone.
void AddEventRow(QTableWidget* view, QTableWidget* values, int displayNumber, const QStringList& viewCells,
                 const QStringList& valueCells) {
    // On first use everything below row 0 is dropped, and the Tag keeps later calls from doing so
    // again.
    if (view->property("Tag").toInt() == 0) {
        view->setRowCount(1);
        values->setRowCount(1);
        view->setProperty("Tag", 1);
        values->setProperty("Tag", 1);
    }
    const int rows = view->rowCount();
    int n = rows;
    // With displayNumber 3 the grids grow to four rows, row 0 and three events. From the fourth
    // event on, the last row is overwritten and the oldest event falls out.
    if (rows <= displayNumber) {
        view->setRowCount(rows + 1);
        values->setRowCount(rows + 1);
    } else {
        n = rows - 1;
    }
    // Runs from the bottom up, so that each row is copied down before it is overwritten.
    for (int r = n; r >= 2; --r) {
        for (int c = 0; c < view->columnCount(); ++c)
            SetGridCell(view, r, c, view->item(r - 1, c) ? view->item(r - 1, c)->text() : QString());
        for (int c = 0; c < values->columnCount(); ++c)
            SetGridCell(values, r, c, values->item(r - 1, c) ? values->item(r - 1, c)->text() : QString());
    }
    // A list shorter than the grid leaves the remaining cells empty, because value() returns an
    // empty string past the end.
    for (int c = 0; c < values->columnCount(); ++c)
        SetGridCell(values, 1, c, valueCells.value(c));
    for (int c = 0; c < view->columnCount(); ++c)
        SetGridCell(view, 1, c, viewCells.value(c).trimmed());
    view->selectRow(1);
}
