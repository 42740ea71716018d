#pragma once

// What a controller form test watches: the text of every message box the form shows (each is
// accepted), and the prompts it plays.
#include "support/ModalDriver.h"
#include "support/RecordingPlayer.h"

#include "common/Globals.h"
#include "common/SysLib.h"

#include <QMessageBox>
#include <QStringList>

#include <memory>

struct FormWatch {
    QStringList boxes;
    std::unique_ptr<ModalDriver> driver;

    void start() {
        boxes.clear();
        driver = std::make_unique<ModalDriver>([this](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->text();
                box->accept();
            }
        });
    }
    void stop() {
        driver.reset();
        SystemSound = 0;
    }
    // Sounds on, played into a recorder the common services own.
    static RecordingPlayer* recordPrompts() {
        auto* prompts = new RecordingPlayer;
        prompts->setParent(frmSysLib);
        frmSysLib->setPlayer(prompts);
        SystemSound = 1;
        return prompts;
    }
};
