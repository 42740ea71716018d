#pragma once

#include "common/Operators.h"

#include <QDialog>

namespace Ui {
class TOperatorConfirm;
}

// An operator's ID and password (any operator's) confirm an action such as the logout or the stop
// of the system. DialogValue is 1 when OK ran, DialogResult 1 when the operator was accepted; the
// confirmation is logged under the action's tag.
class TOperatorConfirm : public QDialog {
    Q_OBJECT
public:
    ~TOperatorConfirm() override;

    void FormShow();
    void btnOkClick();

    // How the last OK ended: a database that could not be asked is not a wrong password.
    static LoginOutcome LastOutcome;

protected:
    // rightColumn, when given, is the right the confirming operator's level must grant.
    TOperatorConfirm(const QString& formName, const QString& caption, const QString& logTag, QWidget* owner,
                     const QString& rightColumn = QString());
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Ui::TOperatorConfirm* ui;
    QString m_logTag;
    QString m_rightColumn;
};
