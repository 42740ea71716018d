#pragma once

#include <QDialog>

namespace Ui {
class TfrmCardID;
}

// Shows the card ID of an unregistered card, as read back from its controller. Kept for the run;
// closing it hides it.
class TfrmCardID : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCardID(QWidget* owner = nullptr);
    ~TfrmCardID() override;

    Ui::TfrmCardID* ui;
    void ShowCardID(const QString& cardID);
};

extern TfrmCardID* frmCardID;
