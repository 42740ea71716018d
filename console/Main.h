#pragma once

#include <QMainWindow>

#include <cstdint>

namespace Ui {
class TfrmORVALE;
}
class QTimer;

// The main window: menus, floor plan, door panel, event grids and status bar. It runs the two
// start-up stages and closes only through File > Exit or a changed database setting.
class TfrmORVALE : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmORVALE(QWidget* owner = nullptr);
    ~TfrmORVALE() override;

    Ui::TfrmORVALE* ui;

    QTimer* tmrCreate = nullptr;
    QTimer* tmrStart = nullptr;
    QTimer* tmrEnd = nullptr;
    QTimer* tmrClock = nullptr;
    QTimer* tmrRemote = nullptr;

    uint8_t CloseAllowed = 0;
    int32_t EmergencyMode = 1;
    uint8_t Hour12H = 0;
    int32_t InOutSizeStep = 1;
    uint16_t LastClockHour = 9999;
    uint8_t AlarmWindowCreated = 0;
    int32_t SelectedUnitIndex = -1;
    uint8_t EditMode = 0;
    uint8_t MouseHeld = 0;
    uint8_t SizeMode = 0;

    void FormCreate();
    void FormShow();
    void tmrCreateTimer();
    void tmrStartTimer();
    void mnuExitClick();

    // How stage one ended, for the console and its tests.
    enum class StageOne { NotRun, Running, ConnectionFailed, SchemaFailed, Done };
    StageOne stageOneResult() const { return m_stageOne; }

signals:
    void stageOneFinished();
    void loginStepReached();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectionFailurePath();
    void RunLanguageSelection();
    void RunDatabaseParameter();
    void CreatePlanObject();
    void StopStageOne(StageOne result);
    void CaptureReferenceGeometry();
    void ClearEventGrids();

    StageOne m_stageOne = StageOne::NotRun;
    bool m_shown = false;
};

extern TfrmORVALE* frmORVALE;
