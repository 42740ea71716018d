#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

namespace Ui {
class TfrmReportList;
}

// The report list: the templates named by the language file's Report1..Report99 entries; OK
// opens the chosen one in the report designer (modal) and closes the list after it.
class TfrmReportList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReportList(QWidget* owner = nullptr);
    ~TfrmReportList() override;

    Ui::TfrmReportList* ui;

    // The entries of the open language section: name and file of Report1, Report2, ... up to the
    // first whose name part is shorter than three characters.
    static QList<QPair<QString, QString>> ReadEntries();

    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
};

extern TfrmReportList* frmReportList;
