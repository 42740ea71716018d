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
    // A dialog is driven once each time it is shown as the active modal window. Only a hiding
    // after it was driven ends that showing (seen through an event filter, since a dialog may be
    // shown again at once); a dialog that is no longer up when its turn comes is picked up again.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        m_driven = nullptr;
        modal->installEventFilter(this);
        // Let the dialog finish showing itself before it is driven.
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(20, this, [this, guard] {
            if (!guard || guard != m_last)
                return;
            if (guard != QApplication::activeModalWidget() || !guard->isVisible()) {
                m_last = nullptr;
                return;
            }
            m_driven = guard;
            seen << nameOf(guard);
            m_handler(guard);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == m_last && m_driven == m_last)
            m_last = nullptr;
        return false;
    }

    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_driven;
};
