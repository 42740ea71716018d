#pragma once

#include <QDialog>

// The dialogs of the floor-plan designer: FormShow runs when the dialog is first shown, FormClose
// whenever it is closed (OK, Cancel or the close box).
class TPlanDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    virtual void FormShow() {}
    virtual void FormClose() {}

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (!m_shown) {
            m_shown = true;
            FormShow();
        }
    }
    void done(int r) override {
        FormClose();
        QDialog::done(r);
    }

private:
    bool m_shown = false;
};
