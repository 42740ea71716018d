#pragma once

#include "common/ControllerRange.h"
#include "common/JobDialog.h"
#include "holders/CardProcessJob.h"

#include <QList>

namespace Ui {
class TfrmCardProcess;
}
struct CardFileResultView;

// The bulk card tool: reads a controller's cards into the database, downloads a card range to a
// controller range, and carries the cards of the range to and from a card file. While a job runs
// everything that could start another one is disabled, and the window does not close.
class TfrmCardProcess : public JobDialog {
    Q_OBJECT
public:
    explicit TfrmCardProcess(QWidget* owner = nullptr);
    ~TfrmCardProcess() override;

    Ui::TfrmCardProcess* ui;

    void FormCreate();
    void FormShow();
    void btnCloseClick();
    void btnFileClick();
    void edFormChange();
    void edToChange();
    void navControllerClick(int move);
    void navControllerEndClick(int move);
    void btnReadClick();
    void btnStartClick();
    void btnImportClick();
    void btnExportClick();

    // The range ends as the navigators stand (tests and the jobs).
    int startIndex() const { return m_range.start(); }
    int endIndex() const { return m_range.end(); }
    // The 10-s wait after a delete-all (tests shorten it).
    int DeleteAllWaitMs = 10000;
    // The engine the jobs go through (null: none, the jobs are refused).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);
    void setStatus(const QString& text);
    QString message(const QString& key) const;
    void refuse(const QString& key, const QString& detail = QString());
    void endStatus(const CardProcessResult& r);
    CardProcessJob makeJob();
    void runFileJob(bool import);

    QList<CardProcessController> m_controllers;
    ControllerRange m_range;
    EngineLink* m_engine = nullptr;
};

extern TfrmCardProcess* frmCardProcess;
