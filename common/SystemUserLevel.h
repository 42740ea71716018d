#pragma once

#include "common/Operators.h"

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmSystemUserLevel;
}
class QComboBox;

// The user levels and, per level, the right value of each of the 43 functions.
class TfrmSystemUserLevel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSystemUserLevel(QWidget* owner = nullptr);
    ~TfrmSystemUserLevel() override;

    Ui::TfrmSystemUserLevel* ui;
    uint8_t EditMode = 0;
    uint8_t Adding = 0;

    void FormShow();
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    // The level on the grid's current row, written back when it was changed.
    bool SaveCurrentLevel();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void loadLevels(int selectLevelNo);
    void showLevel(int row);
    void setEditMode(bool on);
    int levelNoAt(int row) const;
    void markChanged();

    QList<QComboBox*> m_rightLists; // RightColumns() order
    int m_shownRow = -1;
    bool m_changed = false;
    bool m_loading = false;
    bool m_shownOnce = false;
};

extern TfrmSystemUserLevel* frmSystemUserLevel;
