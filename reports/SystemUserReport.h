#pragma once

#include "reports/ReportEngine.h"

#include <QObject>

// The printed operator list: number, ID, name and user level of every operator, under the
// company line, the list's title, the print date and the page number. It never reads a password.
class TfrmSystemUserReport : public QObject {
    Q_OBJECT
public:
    explicit TfrmSystemUserReport(QObject* owner = nullptr);
    ~TfrmSystemUserReport() override;

    TReportEngine repUser;

    // The operators as the list prints them, in UserNo order.
    static const QString ViewSql;
    // The list's layout with the translated texts of section "frmSystemUserReport".
    static TReportTemplate Layout();

    // Reads the operators and prepares the pages; false with the database's text.
    bool Prepare(TPreparedReport* pages, QString* error);
    // Prepares the list and shows it in a new list-report preview (frmPreview); false after a
    // message (error sound).
    bool Preview();

private:
    QSqlQuery m_view;
};

extern TfrmSystemUserReport* frmSystemUserReport;

// What the operator register's Print button does.
void PrintSystemUserList();
