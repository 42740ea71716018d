#pragma once

#include "console/PlanDialog.h"
#include <QPointer>

namespace Ui {
class TfrmController;
}
class TControllerUnit;

// The property dialog of one controller icon: name, ID, serial, site, description, the enabled and
// activate flags and the network address. It changes the icon only on OK, and refuses an ID that
// another controller has and a network address that is not "IPv4:port".
class TfrmController : public TPlanDialog {
    Q_OBJECT
public:
    explicit TfrmController(TControllerUnit* unit, QWidget* owner = nullptr);
    ~TfrmController() override;

    Ui::TfrmController* ui;

    void FormShow() override;
    void FormClose() override;
    void btnOkClick();
    void sbIDChange();
    void btnSiteClick();
    void chkNETMouseUp();

private:
    void refuse(const QString& messageKey, QWidget* focus);
    QPointer<TControllerUnit> m_unit;
};

extern TfrmController* frmController;
