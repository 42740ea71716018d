#pragma once

#include <QApplication>

// The application object. No exception crosses the event loop: one that escapes a handler is
// shown with its text and the error sound, and the program goes on.
class OrvaleApplication : public QApplication {
    Q_OBJECT
public:
    OrvaleApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
