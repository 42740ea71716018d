#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers modal dialogs for headless tests: every few milliseconds the active modal widget (if
// any) is handed to the handler, which clicks, types or closes it. Seen windows are recorded by
// object name (message boxes as "QMessageBox:" + their text).
class ModalDriver : public QObject {
public:
    using Handler = std::function<void(QWidget* modal)>;

    explicit ModalDriver(Handler handler) : m_handler(std::move(handler)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    QStringList seen;

    static QString nameOf(QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            return QStringLiteral("QMessageBox:") + box->text();
        return w->objectName();
    }

private:
    // A dialog is driven once each time it becomes the active modal window; it counts as gone
    // only when the poll sees another window (or none) in its place.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == m_last)
            return;
        m_last = modal;
        if (!modal)
            return;
        seen << nameOf(modal);
        // Let the dialog finish showing itself before it is driven.
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(20, this, [this, guard] {
            if (guard)
                m_handler(guard);
        });
    }

    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
