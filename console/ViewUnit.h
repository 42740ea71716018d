#pragma once

#include "console/PlanDialog.h"

namespace Ui {
class TfrmViewUnit;
}
class QSqlQueryModel;

// Every controller or every link of all plans, in a read-only grid.
class TfrmViewUnit : public TPlanDialog {
    Q_OBJECT
public:
    explicit TfrmViewUnit(QWidget* owner = nullptr);
    ~TfrmViewUnit() override;

    Ui::TfrmViewUnit* ui;

    void FormShow() override;
    void FormClose() override;
    void btnControllerClick();
    void btnLinkClick();
    void btnCloseClick();
    int RowCount() const;

private:
    void showList(const QString& sql, const QStringList& titleKeys);
    QSqlQueryModel* m_view = nullptr; // adoView
};

extern TfrmViewUnit* frmViewUnit;
