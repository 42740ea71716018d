#pragma once

#include <QDialog>

namespace Ui {
class TfrmSiteBrowse;
}
class QSqlQueryModel;

// Picks a site. The caller puts the SiteNo to preselect into DialogValue; afterwards DialogResult
// is 1 after OK with the chosen SiteNo in DialogValue (0 after Cancel or with no site).
class TfrmSiteBrowse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSiteBrowse(QWidget* owner = nullptr);
    ~TfrmSiteBrowse() override;

    Ui::TfrmSiteBrowse* ui;

    void FormShow();
    void btnOkClick();
    void btnCancelClick();
    void FormClose();
    // The SiteNo of the selected row; 0 without one.
    int SelectedSiteNo() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    QSqlQueryModel* m_db = nullptr; // adoDB
    bool m_shown = false;
};

extern TfrmSiteBrowse* frmSiteBrowse;
