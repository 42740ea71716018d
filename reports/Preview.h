#pragma once

#include "reports/ReportPage.h"

#include <QPrinter>
#include <QWidget>

class TReportPreview;
namespace Ui {
class TfrmPreview;
}

// The preview window of the list reports (holiday list, operator list): covers the desktop's
// work area, pages and zooms, prints, sets up the printer, and saves and loads the prepared
// report ("Export.qdr"). Each run creates its own window, which frees itself when closed.
//
//     frmPreview = new TfrmPreview(nullptr);
//     frmPreview->show();
//     frmPreview->SetReport(std::move(pages));   // pages prepared by a TReportEngine
class TfrmPreview : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPreview(QWidget* owner = nullptr);
    ~TfrmPreview() override;

    Ui::TfrmPreview* ui;
    TReportPreview* qrPreview = nullptr;
    QPrinter Printer; // the report printer: set up by btnSetup, used by btnPrint

    QString CountPrefix;
    QString NumberPrefix;

    void SetReport(TPreparedReport&& report);
    void SetReport(const TPreparedReport& report);
    int Zoom() const;

    void FormShow();
    void qrPreviewPageAvailable();
    void btnZoomInClick();
    void btnZoomOutClick();
    void btnPrevClick();
    void btnNextClick();
    void btnPrintClick();
    void btnSetupClick();
    void btnExportClick();
    void btnImportClick();

    // The file steps of Export and Import without their dialogs; false after a message.
    bool ExportTo(const QString& fileName);
    bool ImportFrom(const QString& fileName);
    // The toolbar for a window width (the five right-hand buttons share what is beyond 800).
    void LayoutToolbar(int width);
    // "%s%3d": the prefix, then the number right-aligned in three places.
    static QString CounterText(const QString& prefix, int value);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showCounters();
};

extern TfrmPreview* frmPreview;
