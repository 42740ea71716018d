#pragma once

#include <QDialog>

namespace Ui {
class TfrmHolderData;
}

// The holder pop-up: one holder's data and photo, read-only, for the card number in DialogValue.
class TfrmHolderData : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHolderData(QWidget* owner = nullptr);
    ~TfrmHolderData() override;

    Ui::TfrmHolderData* ui;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    bool m_shownOnce = false;
};

extern TfrmHolderData* frmHolderData;
