#pragma once

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmDepartment;
}
class QStandardItemModel;
class QStandardItem;

// The department register: number, name and description of each department. Names and
// descriptions are edited in the grid in edit mode; every cell is written when it is left.
class TfrmDepartment : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDepartment(QWidget* owner = nullptr);
    ~TfrmDepartment() override;

    Ui::TfrmDepartment* ui;
    uint8_t EditFlag = 0;
    uint8_t AddingFlag = 0;

    void FormShow();
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    int currentDepartmentNo() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void openList(int row);
    void commitEdit();
    void itemChanged(QStandardItem* item);

    QStandardItemModel* m_model = nullptr;
    bool m_loading = false;
    bool m_shownOnce = false;
};

extern TfrmDepartment* frmDepartment;
