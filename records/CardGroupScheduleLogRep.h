#pragma once

#include "records/CardChangeLog.h"

#include <QDialog>

class RecordModel;

namespace Ui {
class TfrmCardGroupScheduleLogRep;
}

// The card change record report: the card-group changes of one card, of a date range, or of one
// card within a date range; printed, or deleted after the operator confirms.
class TfrmCardGroupScheduleLogRep : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCardGroupScheduleLogRep(QWidget* owner = nullptr);
    ~TfrmCardGroupScheduleLogRep() override;

    Ui::TfrmCardGroupScheduleLogRep* ui;

    void FormShow();
    void btnPrintClick();
    void btnDelClick();
    void FormClose();

    // Selects the rows of the current choice into the report query; false when nothing could be
    // selected (no card chosen) or the database failed (the message has been shown). Neither box
    // ticked selects by the date range and ticks it.
    bool BuildScheduleLogQuery();

    // The report query of the last print (null when closed).
    RecordModel* report() const { return m_report; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    CardChangeLog::Choice choice() const;
    bool openReport(const CardChangeLog::Choice& choice);

    RecordModel* m_report = nullptr;
    CardChangeLog::Choice m_reportChoice;
};

extern TfrmCardGroupScheduleLogRep* frmCardGroupScheduleLogRep;
