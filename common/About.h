#pragma once

#include <QDialog>

namespace Ui {
class TfrmAbout;
}
class QTimer;

// Product name, version and the maker's panel, which the icon (and every 10 s) shows or hides.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner = nullptr);
    ~TfrmAbout() override;

    Ui::TfrmAbout* ui;
    QTimer* tmrShow = nullptr;

    static constexpr const char* VersionText = " Ver 0302[2020-09-29]";

    void FormShow();
    void FormClose();
    void btnOkClick();
    void imgIconClick();
    void tmrShowTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_shownOnce = false;
};

extern TfrmAbout* frmAbout;
