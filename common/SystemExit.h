#pragma once

#include <QDialog>

namespace Ui {
class TfrmSystemExit;
}

// File > Exit: an operator's ID and password (any operator's) confirm the stop of the system.
class TfrmSystemExit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSystemExit(QWidget* owner = nullptr);
    ~TfrmSystemExit() override;

    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Ui::TfrmSystemExit* ui;
};

extern TfrmSystemExit* frmSystemExit;
