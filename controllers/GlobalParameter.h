#pragma once

#include "controllers/GlobalParameters.h"

#include <QDialog>

#include <cstdint>

class EngineLink;

namespace Ui {
class TfrmGlobalParameter;
}

// The settings every controller shares: shown from and saved to [Controller] of the settings
// file, sent to all controllers at once and read back from controller 001.
class TfrmGlobalParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGlobalParameter(QWidget* owner = nullptr);
    ~TfrmGlobalParameter() override;

    // The engine its transfers go through (null: none, a transfer is refused with a message).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    Ui::TfrmGlobalParameter* ui;
    uint8_t CurrentRight = 0;

    void FormShow();
    void FormClose();
    void btnOkClick();
    void btnDownloadClick();
    void btnUploadClick();

    // The values on the screen; a text that is no number takes the fallback of sending
    // (UserPIN 6394) or of saving (7926); the other three fall back alike in both.
    GlobalParameterSet screenValues(bool forSaving) const;
    void showValues(const GlobalParameterSet& set);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void transfer(bool upload);
    void setControlsEnabled(bool on);

    bool m_shown = false;
    bool m_transferring = false;
    EngineLink* m_engine = nullptr;
};

extern TfrmGlobalParameter* frmGlobalParameter;
