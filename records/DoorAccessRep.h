#pragma once

#include "records/DoorAccessReport.h"

#include <QDialog>

namespace Ui {
class TfrmDoorAccessRep;
}

// The door access-rights report: which card may pass which door under which time-zone group,
// by card, by department or by door, one item or all.
class TfrmDoorAccessRep : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDoorAccessRep(QWidget* owner = nullptr);
    ~TfrmDoorAccessRep() override;

    Ui::TfrmDoorAccessRep* ui;

    void FormShow();
    void btnPrintClick();
    void edCardNoClick();
    void edDepartmentClick();
    void edDoorClick();
    void FormClose();

    // Completes the card groups (once per dialog, for an operator who may change card groups)
    // and fills the report table for the current selection. False when either failed (the
    // message has been shown; the report table is then empty, never the previous build's).
    bool BuildDoorAccessData();

    // The report table of the last build (cds_ReportField01 .. 10 per row).
    const QList<QStringList>& reportRows() const { return m_rows; }
    // Whether the card-group completion has run for this dialog.
    bool completed() const { return m_completed; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    DoorAccessReport::By selection() const;
    QString selectedValue() const;

    QList<QStringList> m_rows;
    bool m_completed = false;
};

extern TfrmDoorAccessRep* frmDoorAccessRep;
