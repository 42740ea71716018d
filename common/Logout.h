#pragma once

#include <QDialog>

namespace Ui {
class TfrmLogout;
}

// File > Logout: an operator's ID and password (any operator's) confirm the logout.
class TfrmLogout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogout(QWidget* owner = nullptr);
    ~TfrmLogout() override;

    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Ui::TfrmLogout* ui;
};

extern TfrmLogout* frmLogout;
