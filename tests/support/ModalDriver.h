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
    // A dialog is driven once each time it is shown as the active modal window: its hiding
    // (seen through an event filter, since a dialog may be shown again at once) ends that showing.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        modal->installEventFilter(this);
        seen << nameOf(modal);
        // Let the dialog finish showing itself before it is driven.
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(20, this, [this, guard] {
            if (guard)
                m_handler(guard);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == m_last)
            m_last = nullptr;
        return false;
    }

    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
