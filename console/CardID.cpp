/*
 * Shows a card ID in a small window that stays open beside the others.
 */
#include "ui_CardID.h"

#include "console/CardID.h"

TfrmCardID* frmCardID = nullptr;

TfrmCardID::TfrmCardID(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmCardID) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

TfrmCardID::~TfrmCardID() { delete ui; }

void TfrmCardID::ShowCardID(const QString& cardID) {
    // Only the last eight characters are shown: "0012345678" appears as "12345678".
    ui->edtUID->setText(cardID.right(8));
    show();
    raise();
}
