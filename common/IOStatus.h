#pragma once

#include <QAbstractItemView>
#include <QDialog>

namespace Ui {
class TfrmIOStatus;
}

class QTableWidgetItem;

// The export code of each event type (table InOutType): a grid of name and code, read-only until
// Edit, and then only the code column. A changed code is stored as soon as its cell is left.
class TfrmIOStatus : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIOStatus(QWidget* owner = nullptr);
    ~TfrmIOStatus() override;

    Ui::TfrmIOStatus* ui;

    QAbstractItemView::EditTriggers ViewOptions; // the grid as designed (no editing)
    bool EditMode = false;

    void FormShow();
    void btnEditClick();
    // Fills the grid from the table; false (and a message) when it cannot be read.
    bool LoadRows();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void codeChanged(QTableWidgetItem* item);
    void setEditMode(bool on);
    bool m_filling = false;
    bool m_loadFailed = false;
};

extern TfrmIOStatus* frmIOStatus;
