#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// The conditions the status line keeps in view while they last (the database away or held, the
// event file unusable), each under a name of its own so that one is set and cleared without
// touching the others. A passing one ("restored") goes by itself after its time. The line shows
// them in the order they were first set, ahead of the passing texts of the engine and the events,
// which therefore never hide them.
class StatusNotices : public QObject {
    Q_OBJECT
public:
    explicit StatusNotices(QObject* parent = nullptr);

    // Sets (or replaces) the notice under key; it stays until cleared.
    void setNotice(const QString& key, const QString& text);
    // The same for ms milliseconds; then it goes, unless set again meanwhile.
    void setPassingNotice(const QString& key, const QString& text, int ms);
    void clearNotice(const QString& key);

    bool has(const QString& key) const;
    QString notice(const QString& key) const;
    // The notices, joined.
    QString text() const;
    // The status line: the notices, then the passing text when there is one.
    QString line(const QString& passing) const;

    static constexpr const char* Separator = " | ";

signals:
    void changed();

private:
    struct Notice {
        QString key;
        QString text;
        QTimer* expiry = nullptr; // a passing notice's
    };
    qsizetype indexOf(const QString& key) const;
    void set(const QString& key, const QString& text, int ms);

    QList<Notice> m_notices;
};
