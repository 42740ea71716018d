#pragma once

#include <QDialog>

namespace Ui {
class TfrmCheckPassword;
}

// Asks for the database configuration password before the database settings may be opened.
class TfrmCheckPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckPassword(QWidget* owner = nullptr);
    ~TfrmCheckPassword() override;

    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Ui::TfrmCheckPassword* ui;
};

extern TfrmCheckPassword* frmCheckPassword;

// Compares a typed database configuration password with the stored one (a hash, or a plain
// value set by hand, which is replaced by its hash in the settings file once it matched).
bool CheckDatabaseConfigPassword(const QString& typed);
