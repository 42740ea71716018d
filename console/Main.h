#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "console/UnitDrag.h"

#include <cstdint>

namespace Ui {
class TfrmORVALE;
}
class QTimer;
class QMenu;
class QLabel;
class QSqlQuery;
class ConsoleEngine;
class TControllerUnit;
class LinkUnit;
class UnitDesign;
class LedClock;

// The main window: menus, floor plan, door panel, event grids and status bar. It runs the two
// start-up stages and closes only through File > Exit or a changed database setting.
class TfrmORVALE : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmORVALE(QWidget* owner = nullptr);
    ~TfrmORVALE() override;

    // The designed components under the Part's names, which the language engine and the tests
    // reach by name.
    Ui::TfrmORVALE* ui;

    // Start-up and shut-down.
    void FormCreate();
    void FormShow();
    void tmrCreateTimer();
    void tmrStartTimer();
    void tmrEndTimer();
    void LoadControllerTable();
    void mnuExitClick();
    void mnuDatabaseParameterClick();
    void StopCommunicationAndClose();
    // A termination signal: the same stop, without questions; what still waits stays on disk.
    void TerminateRequested(int signalNumber);
    // Runs the close sequence; false when the close is refused.
    bool FormClose();

    // Menus, rights, translation, layout.
    void ApplyUserRights();
    void ApplyMainLanguage();
    void FormResize();
    void UpdateInOutPanel();
    // A passing text of the engine or an event: it stays until the next poll reply, behind the
    // notices. With a detail (what a driver said), the panel holds the text and its tooltip both.
    void ShowStatusText(const QString& text);
    void ShowStatusTextWithDetail(const QString& text, const QString& detail);
    QString StatusPanelText(int panel) const;
    QString StatusPanelToolTip(int panel) const;
    // A condition the status line keeps in view while it lasts (database, event file), under a
    // name of its own; cleared when the condition ends. Its detail goes to the tooltip.
    void SetNotice(const QString& key, const QString& text, const QString& detail = QString());
    void ClearNotice(const QString& key);
    class StatusNotices* Notices() const { return m_notices; }
    // How long the end of a database outage (or of the event file's trouble) stays in view.
    static constexpr int RestoredNoticeMs = 5000;
    void mnuLoginClick();
    void mnuLogoutClick();
    void mnuLanguageSelectClick();
    void mnuPrintSetupClick();
    void btnControllerClick();
    void btnInOutClick();

    // The LED clock of the door panel.
    void LoadClockBitmaps();
    void StartClock();
    void FreeClockBitmaps();
    void tmrClockTimer();
    void imgLEDClockClick();

    // Floor plans.
    void LoadFloorPlan(int mapNo);
    void FillFloorPlanList();
    void ShowFloorPlanPicture();
    void ArrangeUnitLayers();
    void FillUnitGrid();
    void mnuDesignModeClick();
    void mnuRunModeClick();
    void cmbFloorPlanCloseUp();
    void cmbMapCloseUp();
    void btnPrevClick();
    void btnNextClick();

    // The designer (console/PlanDesign.cpp): edit mode and saving of the shown plan.
    void btnEditSaveClick();
    // Writes the shown plan with its units in one transaction; false (the stored plan unchanged,
    // the operator told) when it could not be written.
    bool SaveShownPlan(bool withMapRow);
    // The plan list (console/PlanList.cpp).
    void btnAddClick();
    void btnDelClick();
    void btnMapClick();
    void btnViewUnitClick();
    void PlanDblClick();
    void grdUnitClick(int row);
    void imgAddControllerClick();
    void imgAddLinkClick();
    void mnuPropertyClick();
    void mnuDeleteClick();
    void mnuMoveToClick();
    void btnUnitPropertyClick();
    void btnUnitDelClick();
    void btnUnitMoveClick();

    void ProcessControllerEvent(int pollIndex);
    void SetUnitAlarmState(int controllerID, int state);
    void WriteTimeOutLog(int controllerID, const QString& text);
    void gid_View1DblClick();
    void btnAlarmClick();
    void btnDoorClick();

    // Door panel.
    void btnOpenClick();
    void btnAlwaysOpenClick();
    void btnAlwaysCloseClick();
    void btnLocalCtrlClick();
    void sbTimeChange();
    // Emergency groups and the emergency blink.
    void EmergencyGroupAction(int groupNo);
    void pnOpenClick();
    void pnCloseClick();
    void pnEmergencyClick();
    void tmrRemoteTimer();
    static QColor PanelColour(const QWidget* panel);
    // The doors of the emergency actions so far that did not get (all of) their commands.
    QStringList EmergencyDoorsNotReached() const;
    // The door picked in cmbDoor: the ControllerID kept with its entry.
    bool PickedDoor(int* controllerID, QString* name) const;
    bool ConsoleReady() const { return m_consoleReady; }
    int EventsProcessed() const;
    int EventsWaiting() const;

    // How stage one ended, for the console and its tests.
    enum class StageOne { NotRun, Running, ConnectionFailed, SchemaFailed, Done };
    StageOne stageOneResult() const { return m_stageOne; }
    // Whether stage two ran to its end (engine created, plan shown).
    bool StageTwoDone() const { return m_stageTwoDone; }

    // What replaces the platform's process termination; the default leaves the message loop
    // with the code. Tests put in their own.
    static void setProgramExit(void (*exitFn)(int code));

    // The reference geometry FormResize works from, as captured from the designed layout.
    struct RefGeometry {
        QHash<QString, QPair<int, int>> leftWidth; // component -> (left, width)
        QList<int> unitColumns;                    // grdUnit columns 0..3
        QList<int> viewColumns;                    // dgView columns 0..5
        bool captured = false;
    };
    const RefGeometry& referenceGeometry() const { return m_ref; }

    // The window's state as its tests and benches read it.
    ConsoleEngine* engine() const { return Engine; }
    // A test's or bench's teardown closes the window as File > Exit would let it.
    void allowClose() { CloseAllowed = 1; }
    int32_t emergencyMode() const { return EmergencyMode; }
    uint8_t blinkPhase() const { return BlinkPhase; }
    uint8_t groupBlink() const { return GroupBlink; }
    QWidget* emergencyPanel() const { return pnEmergency; }
    QTimer* remoteTimer() const { return tmrRemote; }
    const QTimer* stageTwoTimer() const { return tmrStart; }
    QTimer* endTimer() const { return tmrEnd; }
    bool closeAllowed() const { return CloseAllowed != 0; }
    uint8_t editMode() const { return EditMode; }
    int32_t selectedUnitIndex() const { return SelectedUnitIndex; }
    // The unit the next Property, Delete or Move To acts on, as a press on it would select it.
    void setSelectedUnitIndex(int32_t unitIndex) { SelectedUnitIndex = unitIndex; }
    TControllerUnit* selectedController() const { return SelectedController; }
    const UnitDrag& drag() const { return Drag; }
    QMenu* unitMenu() const { return mnuUnit; }
    QString saveCaption() const { return SaveCaption; }

signals:
    void stageOneFinished();
    void loginStepReached();
    void stageTwoFinished();
    void planLoaded(int mapNo);
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
    UnitDrag Drag; // the designer's drag state: MouseHeld, SizeMode, grab and anchor

    QString EditCaption;
    QString SaveCaption;

    // The communication engine, from stage two to shut-down; null when start-up stopped early.
    ConsoleEngine* Engine = nullptr;

    TControllerUnit* SelectedController = nullptr;
    LinkUnit* SelectedLink = nullptr;

    // The designer's popup menus: mnuUnit over a unit, mnuAdd over the plan (edit mode only).
    QMenu* mnuUnit = nullptr;
    QMenu* mnuAdd = nullptr;
    uint8_t BlinkPhase = 1; // 1 red, 0 yellow
    uint8_t GroupBlink = 0; // pnGroup blinks with pnEmergency
    QWidget* pnEmergency = nullptr;

    // A queued command the engine will not send: logged; a door or emergency command is also
    // shown and sounded.
    void ReportDroppedCommand(const QString& command);
    void PlanMouseDown(Qt::MouseButton button, QPoint pos);
    void UnitMouseMove(QWidget* unit, QPoint pos);
    void UnitMouseUp(QWidget* unit);
    // Event hand-over from the engine; events wait in the engine until the console is ready.
    void EngineEventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued);
    // Timer stopped, both panels red, BlinkPhase 1, GroupBlink 0.
    void ResetEmergencyBlink();
    // Opens the door dialog of a controller icon (run mode).
    void OpenDoorControl(TControllerUnit* unit);
    static void callProgramExit(int code);
    void ConnectionFailurePath(const QString& reason);
    void RunLanguageSelection();
    void RunDatabaseParameter();
    void CreatePlanObject();
    void StopStageOne(StageOne result);
    void CaptureReferenceGeometry();
    void ClearEventGrids();

    void ConnectMenus();
    void ConnectDesigner();
    void SetEditLook(bool editing);
    void SetControlEnabled(const QString& name, bool on);
    void SetStatusPanel(int panel, const QString& text, const QString& toolTip = QString());
    // The status panel's height for two lines of the window's font.
    void FitStatusBar();
    void SetPanelLowered(QWidget* panel, bool lowered);
    bool NeedsEngine(); // error sound when there is none
    bool NeedsDatabase();
    void UnitMouseDown(QWidget* unit, Qt::MouseButton button, QPoint pos);
    void DesignMouseDown(QWidget* unit, Qt::MouseButton button, QPoint pos);
    // Hooks a controller icon or link rectangle to the unit mouse handlers.
    void ConnectUnit(QWidget* unit);
    void SelectUnitRow(QWidget* unit);
    void TellPlanFailure(const QString& messageKey, const QString& reason);
    void UnitDblClick(QWidget* unit);
    void ShowUnitLabel(QWidget* unit);
    void DrainWaitingEvents();
    // At the stop: the event lines the engine still holds are stored and exported, unshown.
    void StoreLeftoverEvents();
    // Opens the event journal beside the database and stores what an earlier run left in it.
    void OpenEventJournal();
    // Writes what still waits; what cannot be written stays on disk, and the operator is told
    // when asked (at the exit).
    void CloseEventJournal(bool tell);
    // The one place where the event file's state reaches the operator: while events cannot be
    // kept on disk (and so stay on their controllers) the status line says why, with the error
    // sound, until the file takes events again.
    void TellEventFileState(bool failing, const QString& reason);
    static constexpr int EventFileRetryMs = 2000; // a journal that could not be opened is tried again
    static constexpr int EventFileSoundTicks = 15;
    QTimer* m_eventFileTimer = nullptr;
    bool m_eventFileFailing = false;
    int m_eventFileTicks = 0;
    void ConnectDatabaseLink();
    void TellDatabaseState(const QString& key, const QString& reason, bool failure);
    void ConnectEventRoad();
    void ConnectDoorPanel();
    void ConnectEmergencyPanel();
    void ConnectEmergencyOutcomes();
    void EmergencyCommandOutcome(const QString& line, bool reached);
    void ReportEmergencyMisses();
    // What the live events tell, drawn: a grid row, the holder's photo or names, the alarm.
    void AddEventGridRow(const QStringList& viewCells, const QStringList& valueCells);
    void ShowEventPhoto(const QString& staff, const QString& holder, const QImage& photo);
    void ShowEventNames(const QString& staff, const QString& holder);
    void HideEventPhoto();
    void RunAlarm(const QString& sound);
    void SetDoorPicture(int controllerID, const QString& status);
    void ReadLastCard(int controllerID);
    bool QueueDoorCommand(const QString& commandText);
    void SetModeLook(bool run);
    void LoadPlanOnce(int mapNo);
    // Shows one notice for the database failure met since the last call, if any.
    void ReportDatabaseError();

    StageOne m_stageOne = StageOne::NotRun;
    bool m_shown = false;
    bool m_stageTwoDone = false;
    bool m_consoleReady = false;
    bool m_inResize = false;
    bool m_loading = false;
    int m_pendingLoad = 0; // a plan asked for while a load was running
    bool m_closed = false;
    // Waits on the engine that hand out messages meanwhile (a blocking command, closing
    // communication): File > Exit closes only once none is on the stack.
    int m_engineWaits = 0;
    bool m_closeWaiting = false;
    void BeginEngineWait() { ++m_engineWaits; }
    void EndEngineWait();
    bool m_designRight = false; // the operator may change plans
    QString m_planFingerprint;  // the shown plan's stored rows as edit mode found them
    QString m_dbError;
    // The live events: hand-overs in their order, the rules by event code.
    class LiveEvents* m_live = nullptr;
    // The storing of events: journal, records, export lines. The database's state told to the
    // operator, kept in the status line while it lasts.
    class EventRecorder* m_recorder = nullptr;
    class StatusNotices* m_notices = nullptr;
    QString m_statusText;   // the passing text of panel 2
    QString m_statusDetail; // and what it carries for the tooltip
    void RefreshStatusLine();
    bool m_quietClose = false; // no message at the close (a termination signal)
    class DoorPanel* m_doorPanel = nullptr;
    class EmergencyRun* m_emergency = nullptr; // the group actions' commands and missed doors
    QPointer<QMessageBox> m_missBox;
    QList<QLabel*> m_panels; // sbMain panels 0..2
    LedClock* m_clock = nullptr;
    RefGeometry m_ref;
};

extern TfrmORVALE* frmORVALE;

// Clicks on pnEmergency since the count last reached 20.
extern int32_t EmergencyClickCount;

// Event-grid rows with an unregistered card (code 25) so far in this run.
extern int32_t UnregisteredCardCount;

// Texts of the shown plan's units, from the Common language file.
extern QString FloorPlanText;
extern QString ControllerText;
extern QString LinkText;
