#pragma once

// What the controller programming forms share: the controller list on the left with its
// navigator and the ID and name boxes, the frame of a transfer (panels disabled, progress panel
// shown, cursor) and the report of its outcome.

#include "controllers/ProgrammingTransfers.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QLineEdit;
class QProgressBar;
class QSqlQueryModel;
class QTableView;
class QWidget;

struct SelectedController {
    bool valid = false;
    int MapNo = 0;
    int ControllerNo = 0;
    int ControllerID = 0;
    QString ControllerName;
};

class ControllerListView : public QObject {
    Q_OBJECT
public:
    // navigator holds the tool buttons navFirst, navPrior, navNext, navLast.
    ControllerListView(QTableView* grid, QLineEdit* edID, QLineEdit* edName, QWidget* navigator, QObject* parent);

    // Lists every ControllerUnit row by MapNo, ControllerNo and selects the first; false with the
    // database's reason.
    bool open(QString* error);
    // The column titles from the open language section ("Map", "ID", "Name", "No").
    void translateTitles();
    SelectedController current() const;
    int rowCount() const;
    void selectRow(int row);
    int currentRow() const;

signals:
    void currentChanged();

private:
    void showCurrent();

    QTableView* m_grid;
    QLineEdit* m_edID;
    QLineEdit* m_edName;
    QSqlQueryModel* m_model;
};

// A transfer in progress: the form's panels are disabled and the progress panel shows over the
// main panel until the frame ends.
class TransferFrame {
public:
    TransferFrame(QWidget* pnMain, QWidget* pnCtrl, QWidget* pnProcess, QProgressBar* pbProcess);
    ~TransferFrame();
    TransferFrame(const TransferFrame&) = delete;
    TransferFrame& operator=(const TransferFrame&) = delete;
    std::function<void(int, int)> progress() const;

private:
    QWidget* m_main;
    QWidget* m_ctrl;
    QWidget* m_process;
    QProgressBar* m_bar;
};

struct TransferPanels {
    QWidget* main;
    QWidget* ctrl;
    QWidget* process;
    QProgressBar* bar;
};
using SiteTransferRun = std::function<Programming::Outcome(ControllerTransfer&)>;
// Checks that the engine exists (otherwise the error sound and a message, and false), then runs the
// transfer over the engine inside a TransferFrame: the settings of the whole site, or, through
// RunControllerTransfer, those of one controller.
bool RunSiteTransfer(QWidget* form, EngineLink* engine, const TransferPanels& panels, const SiteTransferRun& run,
                     Programming::Outcome* outcome);

using TransferRun = std::function<Programming::Outcome(ControllerTransfer&, const SelectedController&)>;
// Checks that the selected controller can be addressed and the engine exists (otherwise the error
// sound and a message, and false), then runs the transfer over the engine inside a TransferFrame.
bool RunControllerTransfer(QWidget* form, EngineLink* engine, const SelectedController& controller,
                           const TransferPanels& panels, const TransferRun& run, Programming::Outcome* outcome);

// A form's own marks around a transfer: *busy is set while it runs, *loading holds 1 during an upload
// (the upload writes the row, the form's change handler stays out), refreshButtons shows the marks,
// reread shows the stored row after an upload.
struct FormTransferState {
    bool* busy;
    uint8_t* loading;
    std::function<void()> refreshButtons;
    std::function<void()> reread;
};
// A form's download (upload false) or upload: sets the marks, runs RunControllerTransfer, clears the
// marks, rereads after an upload that started and reports the outcome of a transfer that started.
void RunFormTransfer(QWidget* form, EngineLink* engine, const SelectedController& controller,
                     const TransferPanels& panels, bool upload, const FormTransferState& state, const TransferRun& run);

// OK sound after a transfer that succeeded; otherwise the error sound and a box that names what
// failed, titled with the form's caption.
void ReportTransfer(QWidget* form, const Programming::Outcome& outcome);
// The error sound and a box with the text (bad input on the form).
void ReportInput(QWidget* form, const QString& text);
