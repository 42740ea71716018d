#pragma once

#include "console/PlanDialog.h"
#include <QPointer>

namespace Ui {
class TfrmLink;
}
class LinkUnit;

// The property dialog of one link rectangle: name, size, the plan it leads to and description.
class TfrmLink : public TPlanDialog {
    Q_OBJECT
public:
    explicit TfrmLink(LinkUnit* link, QWidget* owner = nullptr);
    ~TfrmLink() override;

    Ui::TfrmLink* ui;

    void FormShow() override;
    void FormClose() override;
    void btnOkClick();

private:
    QPointer<LinkUnit> m_link;
};

extern TfrmLink* frmLink;
