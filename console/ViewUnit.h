#pragma once

#include <QDialog>

namespace Ui {
class TfrmViewUnit;
}
class QSqlQueryModel;

// Every controller or every link of all plans, in a read-only grid.
class TfrmViewUnit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmViewUnit(QWidget* owner = nullptr);
    ~TfrmViewUnit() override;

    Ui::TfrmViewUnit* ui;

    void FormShow();
    void FormClose();
    void btnControllerClick();
    void btnLinkClick();
    void btnCloseClick();
    int RowCount() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void showList(const QString& sql, const QStringList& titleKeys);
    QSqlQueryModel* m_view = nullptr; // adoView
    bool m_shown = false;
};

extern TfrmViewUnit* frmViewUnit;
