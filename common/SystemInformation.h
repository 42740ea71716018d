#pragma once

#include <QDialog>

namespace Ui {
class TfrmSystemInformation;
}

// The program folder, the disk's free and total space and the row counts of the main tables.
class TfrmSystemInformation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSystemInformation(QWidget* owner = nullptr);
    ~TfrmSystemInformation() override;

    Ui::TfrmSystemInformation* ui;

    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    bool m_shownOnce = false;
};

extern TfrmSystemInformation* frmSystemInformation;
