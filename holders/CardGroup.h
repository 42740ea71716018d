#pragma once

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmCardGroup;
}
class QStandardItemModel;
class QStandardItem;
class QTimer;

// One card's access rows over all controllers (CurrentCardNo): whether the card opens each
// controller's door and under which time-zone group. Opening repairs doubled rows of the whole
// table and gives the card a default row for every controller that lacks one.
class TfrmCardGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCardGroup(QWidget* owner = nullptr);
    ~TfrmCardGroup() override;

    Ui::TfrmCardGroup* ui;
    uint8_t EditFlag = 0;
    uint8_t AddingFlag = 0;
    QTimer* tmrStart = nullptr;
    int CardNo = 0;

    void FormShow();
    void tmrStartTimer();
    void btnEditClick();
    void dsDBDataChange();
    void dgDBCellClick(const QModelIndex& index);
    // The error of the last opening stage that failed (empty when all ran).
    QString lastError() const { return m_lastError; }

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
    int m_once = 0;
    QString m_lastError;
};

extern TfrmCardGroup* frmCardGroup;
