#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a service stop, a shutdown, Ctrl+C) reach the GUI thread as a signal, so
// that the program stops in its own order instead of ending in the middle of its work.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};
