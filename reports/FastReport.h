#pragma once

#include "reports/ReportData.h"
#include "reports/ReportEngine.h"

#include <QDir>
#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QWidget>

class QStandardItemModel;
class TReportPreview;
namespace Ui {
class TfrmFastReportView;
}

// The report host: the data module with the datasets that templates read, the report tool with
// the one engine, and the preview window every report is shown in. Created right after the main
// window and kept for the whole run.
//
// How a form prints (three steps):
//     WriteReportTitleRow("frmDoorDataDay", "ReportTitle", {"Date", "Time", ...}, &error);
//     frmFastReportData->adoDoorInOut.SQL = "SELECT ... WHERE InOut.IODate Between :date1 and :date2 ...";
//     frmFastReportData->adoDoorInOut.SetParameter(":date1", ...);   // and :date2
//     if (!frmFastReportData->adoDoorInOut.Open(&error)) -> ShowReportError(this, error)
//     PrintReportTemplate("DoorInOut.frf", true);   // loads Report/DoorInOut.frf, shows the preview
// Templates address the datasets by their data-source names (frDSDoorInOut) and the header row
// as ReportTitle: [ReportTitle."ReportField1"], [frDSDoorInOut."IODate"].
class TfrmFastReportData : public QObject {
    Q_OBJECT
public:
    explicit TfrmFastReportData(QObject* owner = nullptr);
    ~TfrmFastReportData() override;

    // Queries on the one connection; each report form rebuilds the one it prints (SQL and
    // parameters, then Open, or Assign of a query it executed). A closed one is opened by the
    // report when it is prepared.
    TReportQuery adoCard;               // frDSCard
    TReportQuery adoReportTitle;        // open only while WriteReportTitleRow runs
    TReportQuery adoHolderInOut;        // frDSHolderInOut
    TReportQuery adoDoorInOut;          // frDSDoorInOut
    TReportQuery adoAlarmData;          // frDSAlarmData
    TReportQuery adoRemoteLog;          // frDSRemoteLog
    TReportQuery adoUserLog;            // frDSUserLog
    TReportQuery adoCommunicationError; // frDSCommunicationError
    TReportQuery adqCardGroupRep01;     // frDSCardGroupRep01
    // In-memory tables of ten text fields cds_ReportField01..cds_ReportField10.
    QStandardItemModel* cdsDoorAccessRep01 = nullptr; // frDSDoorAccessRep01
    QStandardItemModel* cdsDoorAccessRep02 = nullptr; // frDSDoorAccessRep02
    QStandardItemModel* cdsCardGroupRep01 = nullptr;  // no data source

    static const QString CardSql; // the design-time statement of adoCard

    // The data sources under their template names, plus "ReportTitle" (the header row, read
    // when a report is prepared).
    TReportDataSources Sources;

    // The header row as this station last wrote it (the ReportTitle columns). Reports read it as
    // "ReportTitle" from here, not from the shared table: on a server several stations share, one
    // station's titles never reach another's print.
    TReportTable TitleRow;

    // Empties an in-memory table (keeping its ten fields); AppendRow adds one row of texts.
    static void ClearTable(QStandardItemModel* table);
    static void AppendRow(QStandardItemModel* table, const QStringList& texts);
};

// The report tool: never shown; holds the engine frReport1 and opens its designer.
class TfrmFastReportTool : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFastReportTool(QWidget* owner = nullptr);

    TReportEngine frReport1;
    // The designer of frReport1 on its current template, modal. Returns when it closes.
    void DesignReport(QWidget* parent = nullptr);
};

// The report preview window: toolbar and the page view frPreview1.
class TfrmFastReportView : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFastReportView(QWidget* owner = nullptr);
    ~TfrmFastReportView() override;

    Ui::TfrmFastReportView* ui;
    TReportPreview* frPreview1 = nullptr;
    int ModalResult = 0;
    // Where Load and Save both open: the folder last loaded from or saved to.
    QString FileFolder = QDir::homePath();

    void FormShow();
    void FormActivate();
    void btnZoomFitClick();
    void btnZoom100Click();
    void btnZoomPageClick();
    void btnFirstClick();
    void btnPrevClick();
    void btnNextClick();
    void btnLastClick();
    void btnLoadClick();
    void btnSaveClick();
    void btnPrintClick();
    void btnCloseClick();

    // The file steps of Load and Save without their dialogs. False after a message was shown.
    bool LoadReportFrom(const QString& fileName);
    bool SaveReportAs(const QString& fileName, const QString& filter = QString());

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern TfrmFastReportData* frmFastReportData;
extern TfrmFastReportTool* frmFastReportTool;
extern TfrmFastReportView* frmFastReportView;

// Writes the one ReportTitle row: company line, the report name from key reportNameKey of the
// open language section, print-date and page captions, an empty range, and ReportField1.. from
// fieldKeys. Fields after the last key keep what this station's previous report wrote. The row
// the print reads is the report data module's TitleRow; the shared table gets the same values.
// The caller has its section open (OpenLanguageSection); the language is closed afterwards.
// False with the database's text.
bool WriteReportTitleRow(const QString& reportNameKey, const QStringList& fieldKeys, QString* error);
// The same, opening the section itself first.
bool WriteReportTitleRow(const QString& section, const QString& reportNameKey, const QStringList& fieldKeys,
                         QString* error);

// Loads ReportFolder + templateName into frReport1, sets the author to the ReportTitle setting
// when setAuthor holds, prepares it and shows it in frmFastReportView (modeless, in front).
// A missing or foreign template or unreadable data stops with a message (error sound); the
// preview then keeps nothing of an earlier report. False when nothing was shown.
bool PrintReportTemplate(const QString& templateName, bool setAuthor);

// Shows a report window (the preview) in front, usable also while the form that printed is a
// modal dialog; that form stays open behind it.
void ShowReportWindow(QWidget* window, bool maximized);

// Shows a report-layer message with the error sound (for the report forms).
void ShowReportError(QWidget* parent, const QString& text);
