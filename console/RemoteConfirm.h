#pragma once

#include <QDialog>

namespace Ui {
class TRemoteConfirm;
}
class QLabel;

// Confirmation of holding a door open or closed, or of an emergency group action. Cancel is both
// the default and the cancel button, so Enter and Esc send nothing. The answer is DialogResult.
class TRemoteConfirm : public QDialog {
    Q_OBJECT
public:
    ~TRemoteConfirm() override;

    Ui::TRemoteConfirm* ui;

    // The door (or group) named in the question.
    QLabel* lblDoor() const;
    void FormShow();
    void btnOkClick();
    void btnCancelClick();

protected:
    TRemoteConfirm(const QString& formName, const QString& caption, const QString& message, const QString& logTag,
                   QWidget* owner);
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QString m_logTag;
};

class TfrmRemoteOpen : public TRemoteConfirm {
    Q_OBJECT
public:
    explicit TfrmRemoteOpen(QWidget* owner = nullptr);
};

class TfrmRemoteClose : public TRemoteConfirm {
    Q_OBJECT
public:
    explicit TfrmRemoteClose(QWidget* owner = nullptr);
};

// The group's name shows in lblGroup.
class TfrmEmergencyOpen : public TRemoteConfirm {
    Q_OBJECT
public:
    explicit TfrmEmergencyOpen(QWidget* owner = nullptr);
    QLabel* lblGroup() const;
};

class TfrmEmergencyClose : public TRemoteConfirm {
    Q_OBJECT
public:
    explicit TfrmEmergencyClose(QWidget* owner = nullptr);
    QLabel* lblGroup() const;
};

extern TfrmRemoteOpen* frmRemoteOpen;
extern TfrmEmergencyOpen* frmEmergencyOpen;
extern TfrmEmergencyClose* frmEmergencyClose;
extern TfrmRemoteClose* frmRemoteClose;
