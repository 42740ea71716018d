#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// The conditions the status line keeps in view while they last (the database away, held or
// taking no records, the event file unusable), each under a name of its own so that one is set
// and cleared without touching the others. A passing one ("restored") goes by itself after its
// time. The line shows them in the order they were first set, ahead of the passing texts of the
// engine and the events, which therefore never hide them. Each holds the program's own message;
// what the driver or the system said of it (its detail) goes to the tooltip, so that the line
// keeps to the panel's two lines.
class StatusNotices : public QObject {
    Q_OBJECT
public:
    explicit StatusNotices(QObject* parent = nullptr);

    // Sets (or replaces) the notice under key; it stays until cleared.
    void setNotice(const QString& key, const QString& text, const QString& detail = QString());
    // The same for ms milliseconds; then it goes, unless set again meanwhile.
    void setPassingNotice(const QString& key, const QString& text, int ms);
    void clearNotice(const QString& key);

    bool has(const QString& key) const;
    QString notice(const QString& key) const;
    // The notices, joined.
    QString text() const;
    // The status line: the notices, then the passing text when there is one.
    QString line(const QString& passing) const;
    // The same with the details, a line each: the status line's tooltip.
    QString toolTip(const QString& passing, const QString& passingDetail = QString()) const;
    // Tests: time passes by ms for the passing notices (those due by then go now); a lasting
    // notice stays.
    void passTime(int ms);

    static constexpr const char* Separator = " | ";

signals:
    void changed();

private:
    struct Notice {
        QString key;
        QString text;
        QString detail;
        QTimer* expiry = nullptr; // a passing notice's
        qint64 passedAtSet = 0;   // the time passed by passTime when it was set
    };
    qsizetype indexOf(const QString& key) const;
    void set(const QString& key, const QString& text, const QString& detail, int ms);

    QList<Notice> m_notices;
    qint64 m_passedMs = 0; // passTime's, all told
};
