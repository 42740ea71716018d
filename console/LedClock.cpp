/*
 * Draws the clock face into an image from small pictures prepared once, and says when the
 * controllers' clocks are to be set. LoadClockBitmaps must run before Tick can show anything,
 * because missing pictures are skipped. Each Tick reads the time once, builds the date and time
 * texts, repaints the whole face from them and returns the commands for the caller to queue.
 */
#include "console/LedClock.h"

#include "comm/Commands.h"

#include <QPainter>

namespace {

const QColor Lit(0xFF, 0x30, 0x20);
const QColor Unlit(0x30, 0x08, 0x06);

// A seven-segment digit of 15 x 23 pixels.
QImage digit(int n) {
    // Segments a b c d e f g, as bits.
    static const int segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    QImage img(15, 23, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    // Bit s of a table entry lights seg[s], so the rectangles must keep the order a to g. The
    // digit n indexes the table and has to be 0 to 9.
    const QRect seg[7] = {QRect(3, 1, 9, 2),  QRect(12, 3, 2, 7),  QRect(12, 13, 2, 7), QRect(3, 20, 9, 2),
                          QRect(1, 13, 2, 7), QRect(1, 3, 2, 7),   QRect(3, 10, 9, 2)};
    for (int s = 0; s < 7; ++s)
        p.fillRect(seg[s], (segments[n] >> s) & 1 ? Lit : Unlit);
    return img;
}

QImage label(const QString& text, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(h - 1);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Lit);
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    return img;
}

QImage dots(bool colon) {
    QImage img(5, 23, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    if (colon) {
        p.fillRect(QRect(1, 6, 3, 3), Lit);
        p.fillRect(QRect(1, 15, 3, 3), Lit);
    } else {
        p.fillRect(QRect(1, 19, 3, 3), Lit);
    }
    return img;
}

} // namespace

LedClock::LedClock(Now now) : m_now(std::move(now)), m_face(Width, Height, QImage::Format_RGB32) {
    m_face.fill(Qt::black);
}

void LedClock::LoadClockBitmaps() {
    for (int i = 0; i < 10; ++i)
        ClockDigits[i] = digit(i);
    // Sunday comes first to match the index dayOfWeek() % 7 in Tick: Sunday is 7 and gives 0,
    // Monday 1 gives 1.
    const char* days[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int i = 0; i < 7; ++i)
        ClockWeekdays[i] = label(QLatin1String(days[i]), 32, 11);
    m_am = label(QStringLiteral("AM"), 21, 10);
    m_pm = label(QStringLiteral("PM"), 21, 10);
    m_dot = dots(false);
    m_colon = dots(true);
}

void LedClock::blacken() {
    QPainter p(&m_face);
    p.fillRect(m_face.rect(), Qt::black);
}

void LedClock::StartClock() { blacken(); }

void LedClock::draw(const QImage& picture, int x, int y) {
    if (picture.isNull())
        return;
    QPainter p(&m_face);
    p.drawImage(x, y, picture);
}

QStringList LedClock::Tick(bool engineExists, bool adjustHour) {
    const QDateTime now = m_now();
    const QDate d = now.date();
    const QTime t = now.time();
    QStringList commands;
    // The start value 9999 equals no hour, so the first tick always enters. The hour is noted even
    // when no command is returned; switching adjustHour on at 10:20 therefore has no effect until
    // 11:00.
    if (t.hour() != LastClockHour) {
        LastClockHour = uint16_t(t.hour());
        if (engineExists && adjustHour)
            commands << Cmd::setClockAll(now) << Cmd::setClockAll(now);
    }
    int hour = t.hour();
    meridiem.clear();
    if (Hour12H) {
        // Hour 13 gives 13 / 12 = 1, hence PM, and 13 % 12 = 1, shown as 01.
        meridiem = hour / 12 > 0 ? QStringLiteral("PM") : QStringLiteral("AM");
        hour %= 12;
    }
    dateText = QString::asprintf("%04d.%02d.%02d", d.year(), d.month(), d.day());
    timeText = QString::asprintf("%02d:%02d:%02d", hour, t.minute(), t.second());

    blacken();
    // Digits advance 15 pixels and dots 5. The date ends at 4 + 8 * 15 + 2 * 5 = 134, within the
    // width of 141.
    int x = 4;
    for (QChar c : dateText) {
        if (c == u'.') {
            draw(m_dot, x, 6);
            x += 5;
        } else {
            draw(ClockDigits[c.digitValue()], x, 6);
            x += 15;
        }
    }
    x = 4;
    const int y = 37;
    for (QChar c : timeText) {
        if (c == u':') {
            draw(m_colon, x, y);
            x += 5;
        } else {
            draw(ClockDigits[c.digitValue()], x, y);
            x += 15;
        }
    }
    // The time ends at x = 104, so the weekday starts at 106 and, being 32 wide, ends at 138.
    const QImage& weekday = ClockWeekdays[d.dayOfWeek() % 7]; // Qt counts Monday 1 .. Sunday 7
    if (Hour12H) {
        draw(meridiem == QLatin1String("PM") ? m_pm : m_am, x + 8, y + 12);
        draw(weekday, x + 2, y - 1);
    } else {
        draw(weekday, x + 2, y + 11);
    }
    return commands;
}
