#pragma once

#include "console/PlanDialog.h"

namespace Ui {
class TfrmSiteBrowse;
}
class QSqlQueryModel;

// Picks a site. The caller puts the SiteNo to preselect into DialogValue; afterwards DialogResult
// is 1 after OK with the chosen SiteNo in DialogValue (0 after Cancel or with no site).
class TfrmSiteBrowse : public TPlanDialog {
    Q_OBJECT
public:
    explicit TfrmSiteBrowse(QWidget* owner = nullptr);
    ~TfrmSiteBrowse() override;

    Ui::TfrmSiteBrowse* ui;

    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();
    void FormClose() override;
    // The SiteNo of the selected row; 0 without one.
    int SelectedSiteNo() const;

private:
    QSqlQueryModel* m_db = nullptr; // adoDB
};

extern TfrmSiteBrowse* frmSiteBrowse;
