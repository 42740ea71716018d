#pragma once

#include "support/ModalDriver.h"

#include "console/ConsoleEngine.h"
#include "console/Main.h"

#include <QSignalSpy>
#include <QTest>

// A new main window run through both start-up stages, with the start-up login cancelled. The
// caller checks StageTwoDone(): the window is returned either way. `made` sees the window before
// it is shown (to watch the start-up's signals).
inline TfrmORVALE* StartConsole(int timeoutMs = 20000, const std::function<void(TfrmORVALE*)>& made = {}) {
    ModalDriver driver([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
    auto* form = new TfrmORVALE;
    if (made)
        made(form);
    QSignalSpy done(form, &TfrmORVALE::stageTwoFinished);
    form->show();
    if (!QTest::qWaitFor([&] { return done.count() == 1; }, timeoutMs))
        qWarning("start-up stage two did not finish in time");
    return form;
}

// Ends a window StartConsole made (its close question skipped) and the engine factory the test set.
inline void CloseConsole(TfrmORVALE* form) {
    if (form) {
        form->allowClose();
        delete form;
    }
    SetConsoleEngineFactory({});
}
