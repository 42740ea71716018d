#pragma once

#include "common/Operators.h"

#include <QDialog>

#include <functional>

#include <cstdint>

namespace Ui {
class TfrmSystemUser;
}
class QSqlQueryModel;

// The operator register: ID, name, password and user level of each operator.
class TfrmSystemUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSystemUser(QWidget* owner = nullptr);
    ~TfrmSystemUser() override;

    Ui::TfrmSystemUser* ui;
    uint8_t EditMode = 0;
    uint8_t Adding = 0;
    uint8_t Changed = 0;
    uint8_t EditLogged = 0;

    void FormShow();
    void btnEditClick();
    void btnAddClick();
    void btnDelClick();
    void btnDefineClick();
    void btnPrintClick();
    // The printed operator list, provided by the report layer (which this library cannot see);
    // the program sets it at start. Without it Print sounds the error.
    static std::function<void()> PrintList;
    // Writes the edit controls back to the operator on the grid's row when one was changed.
    void WriteBack();
    int CurrentUserNoOfGrid() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void openView(int selectUserNo);
    void openLevels();
    void showOperator();
    void setEditMode(bool on);

    QSqlQueryModel* m_view = nullptr; // adoView: the list, without any password
    OperatorRecord m_shown;
    bool m_loading = false;
    bool m_notReadPending = false; // one message for a refresh whose level and operator reads both fail
    void tellRowsNotRead(const QString& error);
    bool m_shownOnce = false;
};

extern TfrmSystemUser* frmSystemUser;
