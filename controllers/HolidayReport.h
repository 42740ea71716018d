#pragma once

#include "controllers/Holidays.h"
#include "reports/ReportEngine.h"

#include <QObject>

// The printed holiday list: number, name, date and description of every holiday in number order,
// under the company line, the list's title, the print date and the page number. An empty list
// prints no page.
class TfrmHolidayReport : public QObject {
    Q_OBJECT
public:
    explicit TfrmHolidayReport(QObject* owner = nullptr);
    ~TfrmHolidayReport() override;

    TReportEngine repHoliday;

    // The list's layout with the translated texts of section "frmHolidayReport".
    static TReportTemplate Layout();

    // Prepares the pages of the list; no page for an empty list.
    bool Prepare(const QList<HolidayRow>& rows, TPreparedReport* pages, QString* error);
    // Reads the stored list and shows it in a new list-report preview (frmPreview); false after a
    // message with the error sound (nothing to print, the list not readable).
    bool Preview(QWidget* parent);
};

extern TfrmHolidayReport* frmHolidayReport;
