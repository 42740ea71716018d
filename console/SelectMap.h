#pragma once

#include "console/PlanDialog.h"

namespace Ui {
class TfrmSelectMap;
}

// Move To: moves a controller (kind 1) or a link (kind 2) of the shown plan to the plan picked in
// the list. DialogResult is 1 when the move was written; the caller then reloads the shown plan.
class TfrmSelectMap : public TPlanDialog {
    Q_OBJECT
public:
    TfrmSelectMap(int mapNo, int kind, int unitNo, QWidget* owner = nullptr);
    ~TfrmSelectMap() override;

    Ui::TfrmSelectMap* ui;

    void FormShow() override;
    void FormClose() override;
    void lstMapClick();
    void btnOkClick();

private:
    int m_mapNo;
    int m_kind;
    int m_unitNo;
};

extern TfrmSelectMap* frmSelectMap;
