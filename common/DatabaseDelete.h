#pragma once

#include <QDate>
#include <QDialog>

namespace Ui {
class TfrmDatabaseDelete;
}

// Deletes the rows of the ticked record tables dated from the start day to the end day.
class TfrmDatabaseDelete : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseDelete(QWidget* owner = nullptr);
    ~TfrmDatabaseDelete() override;

    Ui::TfrmDatabaseDelete* ui;

    void FormCreate();
    void FormShow();
    void btnDeleteClick();
    void btnCloseClick();

    // The day the defaults are taken from (tests set it).
    static QDate (*Today)();

protected:
    void showEvent(QShowEvent* event) override;

private:
    unsigned tickedTables() const;
    bool m_shownOnce = false;
};

extern TfrmDatabaseDelete* frmDatabaseDelete;
