#pragma once

#include "common/ControllerRange.h"
#include "common/JobDialog.h"
#include "controllers/BulkDownload.h"

#include <QList>
#include <QStringList>

class EngineLink;

namespace Ui {
class TfrmControllerProcess;
}

// The bulk controller download: the operator picks the first and the last controller of a range
// and what to send; the run programs every enabled controller of the range and ends with a
// result line that names every controller it could not fully program. While it runs nothing
// that could start a second run is enabled, and the window does not close.
class TfrmControllerProcess : public JobDialog {
    Q_OBJECT
public:
    explicit TfrmControllerProcess(QWidget* owner = nullptr);
    ~TfrmControllerProcess() override;

    // The engine its download goes through (null: none).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    Ui::TfrmControllerProcess* ui;

    void FormCreate();
    void FormShow();
    void btnStartClick();
    void btnCloseClick();
    void navControllerClick(int move);
    void navControllerEndClick(int move);

    int startIndex() const { return m_range.start(); }
    int endIndex() const { return m_range.end(); }
    bool running() const { return jobRunning(); }
    const BulkResult& lastResult() const { return m_result; }

    // The pauses of the run (tests shorten them).
    struct Pacing {
        int settleRounds = BulkDownload::SettleRounds;
        int settleMs = BulkDownload::SettleMs;
        int gapMs = BulkDownload::GapMs;
        int retryDelayMs = BulkDownload::RetryDelayMs;
    } pacing;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDetails(const QStringList& lines);
    void setBusy(bool busy);
    void refuse(const QString& text);

    QList<BulkController> m_controllers;
    BulkResult m_result;
    ControllerRange m_range;
    EngineLink* m_engine = nullptr;
};

extern TfrmControllerProcess* frmControllerProcess;
