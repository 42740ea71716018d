#pragma once

#include <QDialog>

namespace Ui {
class TfrmExportTransaction;
}

// Exports the stored InOut records of a date range to the transaction files (or to one file),
// every record or each card's first and last record of a day, with the progress and the count.
class TfrmExportTransaction : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportTransaction(QWidget* owner = nullptr);
    ~TfrmExportTransaction() override;

    Ui::TfrmExportTransaction* ui;

    void FormShow();
    void chkDefaultClick();
    void btnExportClick();
    void FormClose();

    bool running() const { return m_running; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int r) override;

private:
    bool m_running = false;
};

extern TfrmExportTransaction* frmExportTransaction;
