#pragma once

#include <QDialog>

namespace Ui {
class TfrmSelectMap;
}

// Move To: moves a controller (kind 1) or a link (kind 2) of the shown plan to the plan picked in
// the list. DialogResult is 1 when the move was written; the caller then reloads the shown plan.
class TfrmSelectMap : public QDialog {
    Q_OBJECT
public:
    TfrmSelectMap(int mapNo, int kind, int unitNo, QWidget* owner = nullptr);
    ~TfrmSelectMap() override;

    Ui::TfrmSelectMap* ui;

    void FormShow();
    void FormClose();
    void lstMapClick();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    int m_mapNo;
    int m_kind;
    int m_unitNo;
    bool m_shown = false;
};

extern TfrmSelectMap* frmSelectMap;
