#include "console/StatusNotices.h"

#include <QStringList>
#include <QTimer>

StatusNotices::StatusNotices(QObject* parent) : QObject(parent) {}

qsizetype StatusNotices::indexOf(const QString& key) const {
    for (qsizetype i = 0; i < m_notices.size(); ++i)
        if (m_notices[i].key == key)
            return i;
    return -1;
}

void StatusNotices::set(const QString& key, const QString& text, const QString& detail, int ms) {
    const QString trimmed = text.trimmed();
    const QString why = detail.trimmed();
    qsizetype i = indexOf(key);
    const bool added = i < 0;
    if (added) {
        m_notices.append(Notice{key, trimmed, why, nullptr});
        i = m_notices.size() - 1;
    }
    Notice& n = m_notices[i];
    const bool same = !added && n.text == trimmed && n.detail == why;
    n.text = trimmed;
    n.detail = why;
    n.passedAtSet = m_passedMs;
    if (n.expiry) {
        n.expiry->stop();
        n.expiry->deleteLater();
    }
    n.expiry = nullptr;
    if (ms >= 0) {
        n.expiry = new QTimer(this);
        n.expiry->setSingleShot(true);
        QTimer* timer = n.expiry;
        connect(timer, &QTimer::timeout, this, [this, timer] {
            for (qsizetype j = 0; j < m_notices.size(); ++j)
                if (m_notices[j].expiry == timer) {
                    clearNotice(m_notices[j].key);
                    return;
                }
        });
        timer->start(ms);
    }
    if (!same)
        emit changed();
}

void StatusNotices::setNotice(const QString& key, const QString& text, const QString& detail) {
    set(key, text, detail, -1);
}

void StatusNotices::setPassingNotice(const QString& key, const QString& text, int ms) {
    set(key, text, QString(), qMax(0, ms));
}

void StatusNotices::passTime(int ms) {
    m_passedMs += qMax(0, ms);
    QStringList due;
    for (const Notice& n : std::as_const(m_notices))
        if (n.expiry && n.expiry->remainingTime() <= m_passedMs - n.passedAtSet)
            due << n.key;
    for (const QString& key : std::as_const(due))
        clearNotice(key);
}

void StatusNotices::clearNotice(const QString& key) {
    const qsizetype i = indexOf(key);
    if (i < 0)
        return;
    QTimer* expiry = m_notices[i].expiry;
    m_notices.removeAt(i);
    if (expiry) {
        expiry->stop();
        expiry->deleteLater(); // it may be the timer whose signal runs now
    }
    emit changed();
}

bool StatusNotices::has(const QString& key) const {
    return indexOf(key) >= 0;
}

QString StatusNotices::notice(const QString& key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? QString() : m_notices[i].text;
}

QString StatusNotices::text() const {
    QStringList texts;
    for (const Notice& n : m_notices)
        if (!n.text.isEmpty())
            texts << n.text;
    return texts.join(QLatin1String(Separator));
}

QString StatusNotices::toolTip(const QString& passing, const QString& passingDetail) const {
    QStringList lines;
    const auto add = [&lines](const QString& text, const QString& detail) {
        if (!text.isEmpty() || !detail.isEmpty())
            lines << (detail.isEmpty() ? text : text.isEmpty() ? detail : text + u' ' + detail);
    };
    for (const Notice& n : m_notices)
        add(n.text, n.detail);
    add(passing.trimmed(), passingDetail.trimmed());
    return lines.join(u'\n');
}

QString StatusNotices::line(const QString& passing) const {
    const QString notices = text();
    const QString rest = passing.trimmed();
    if (notices.isEmpty())
        return rest;
    if (rest.isEmpty())
        return notices;
    return notices + QLatin1String(Separator) + rest;
}
