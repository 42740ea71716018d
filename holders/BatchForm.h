#pragma once

#include <QDialog>

class BatchSelection;
class EngineLink;
class QProgressBar;
class QPushButton;

// Program-wide open flags of the batch menu and its forms (1 while shown), and the hook through
// which the card-holder register reloads its holder list after a batch action.
extern int BatchOperationsOpen;
extern int BatchDelHoldersOpen;
extern int BatchDeptSetOpen;
extern int BatchCardGroupSetOpen;
extern int MultiDeviceSelectOpen;
// Set while any batch action runs: no second one starts meanwhile.
extern bool BatchTransferRunning;
extern void (*BatchHolderListChanged)();

// What the three batch forms share: the selection panel, the action button enabled only with
// the card-holder edit right, the progress bar, the open flag, freeing on close and no closing
// while the action runs.
class TBatchForm : public QDialog {
    Q_OBJECT
public:
    TBatchForm(QWidget* owner, int* openFlag);
    ~TBatchForm() override;

    void FormShow();
    void btnCancelClick() { close(); }
    bool running() const { return m_running; }
    // The engine the form's action goes through (null: none).
    void setEngine(EngineLink* engine) { m_engine = engine; }

protected:
    // Wired by each form after setupUi.
    void bind(BatchSelection* selection, QPushButton* action, QPushButton* cancel, QProgressBar* progress);
    void checkRight();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    virtual void beforeShow() {}

    // Brackets an action: false when another batch action runs (the error sound is played).
    bool beginAction();
    void endAction();
    void setProgress(int position, int maximum);
    void actionDone(); // click sound, the register's list reloaded, the action button back
    void showMessage(const QString& key, const QString& detail = QString(), bool error = true);

    BatchSelection* m_selection = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    int* m_openFlag;
    bool m_mayEdit = false;
    bool m_running = false;
    bool m_shown = false;
    EngineLink* m_engine = nullptr;
};
