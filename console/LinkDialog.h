#pragma once

#include <QDialog>
#include <QPointer>

namespace Ui {
class TfrmLink;
}
class LinkUnit;

// The property dialog of one link rectangle: name, size, the plan it leads to and description.
class TfrmLink : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLink(LinkUnit* link, QWidget* owner = nullptr);
    ~TfrmLink() override;

    Ui::TfrmLink* ui;

    void FormShow();
    void FormClose();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    QPointer<LinkUnit> m_link;
};

extern TfrmLink* frmLink;
