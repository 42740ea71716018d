#pragma once

#include "reports/ReportPage.h"

#include <QScrollArea>

class QLabel;

// The page view of a prepared report: one page at a time, zoomed by percentage, to the page
// width or to the whole page; the pages are drawn from the page model on demand.
class TReportPreview : public QScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { Percent, PageWidth, WholePage };

    explicit TReportPreview(QWidget* parent = nullptr);

    void SetReport(const TPreparedReport& report);
    void SetReport(TPreparedReport&& report);
    const TPreparedReport& Report() const { return m_report; }

    int PageCount() const { return int(m_report.pages.size()); }
    int CurrentPage() const { return m_page; } // 1-based; 0 without pages
    void SetPage(int page);
    void FirstPage() { SetPage(1); }
    void PrevPage() { SetPage(m_page - 1); }
    void NextPage() { SetPage(m_page + 1); }
    void LastPage() { SetPage(PageCount()); }

    // Zoom in percent of the paper's real size on the screen.
    int Zoom() const { return m_zoom; }
    void SetZoom(int percent);
    void ZoomPageWidth();
    void ZoomWholePage();
    ZoomMode Mode() const { return m_mode; }

signals:
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    double screenDotsPerMm() const;

    TPreparedReport m_report;
    QLabel* m_canvas = nullptr;
    int m_page = 0;
    int m_zoom = 100;
    ZoomMode m_mode = ZoomMode::Percent;
};
