#pragma once

#include <QDateTime>
#include <QImage>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

// The LED clock of the door panel: an LED-style face drawn from digit, weekday and symbol
// pictures once a second, and the hourly clock-set commands for every controller.
class LedClock {
public:
    using Now = std::function<QDateTime()>;
    explicit LedClock(Now now = [] { return QDateTime::currentDateTime(); });

    void LoadClockBitmaps();
    // Blackens the face.
    void StartClock();
    // One tick: redraws the face and returns what to queue: the clock-set command twice at the
    // first tick and at each new hour (when the engine exists and AdjustHour is on), else nothing.
    QStringList Tick(bool engineExists, bool adjustHour);

    const QImage& face() const { return m_face; }
    bool Hour12H = false;
    uint16_t LastClockHour = 9999;

    // What the last tick showed, as text: "2026.03.09", "01:05:09", "PM" (empty in 24-hour mode).
    QString dateText;
    QString timeText;
    QString meridiem;

    static constexpr int Width = 141;
    static constexpr int Height = 62;

private:
    void blacken();
    void draw(const QImage& picture, int x, int y);

    Now m_now;
    QImage m_face;
    std::array<QImage, 10> ClockDigits;
    std::array<QImage, 7> ClockWeekdays; // Sunday first
    QImage m_am, m_pm, m_dot, m_colon;
};
