#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class TfrmMultiDeviceSelect;
}
class QTreeWidgetItem;

// Picks several controllers by controller number for the batch card-group set; a number brings in
// every controller with that number on any floor plan. Hands the ControllerIDs back to the batch
// form that opened it when the operator confirms.
class TfrmMultiDeviceSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMultiDeviceSelect(QWidget* owner = nullptr);
    ~TfrmMultiDeviceSelect() override;

    Ui::TfrmMultiDeviceSelect* ui;

    void FormCreate();
    void FormShow();
    void dbgOverTimeDataDblClick();
    void dbgOverTimeDataTitleClick(int column);
    void trvSelectDblClick();
    void btnAddClick() { dbgOverTimeDataDblClick(); }
    void btnAddAllClick();
    void btnRemoveAllClick();
    void btnMultiSelectClick();
    void btnCancelClick() { close(); }

    const QStringList& pickedNumbers() const { return m_picked; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRow(int row);

    QStringList m_picked;
    QTreeWidgetItem* m_device = nullptr;
    QString m_sort;
    QWidget* m_lastFocus = nullptr;
    bool m_shown = false;
};

extern TfrmMultiDeviceSelect* frmMultiDeviceSelect;
