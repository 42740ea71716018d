#pragma once

#include "holders/HolderSelection.h"

#include <QWidget>

namespace Ui {
class BatchSelection;
}
class QTreeWidgetItem;

// The holder selection panel of the batch forms: the department tree, the holder grid of the
// chosen department and the selection tree with its Holder and Department branches. The branches
// and the selection's lists always change together.
class BatchSelection : public QWidget {
    Q_OBJECT
public:
    explicit BatchSelection(QWidget* parent = nullptr);
    ~BatchSelection() override;

    Ui::BatchSelection* ui;

    struct Texts {
        QString allDepartments, holderBranch, departmentBranch, cardNoTitle, holderTitle;
    };
    // Fills the department tree (fully expanded) and the holder grid of the root.
    bool load(const Texts& texts, QString* error);

    void trvDepartmentChange();
    void trvDepartmentDblClick();
    void dbgOverTimeDataDblClick();
    void dbgOverTimeDataTitleClick(int column);
    void trvSelectDblClick(); // also Remove
    void btnAddClick();
    void btnAddAllClick();
    void btnRemoveAllClick();

    HolderSelection& selection() { return m_selection; }
    QString sortText() const { return m_sort; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid(int departmentIndex);
    void addHolderRow(int row);
    void addDepartmentNode(int index);

    HolderSelection m_selection;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_holderBranch = nullptr;
    QTreeWidgetItem* m_departmentBranch = nullptr;
    QString m_sort;
    // The selection tree keeps the input focus while a speed button is clicked, as Remove needs it.
    QWidget* m_lastFocus = nullptr;
};
