#pragma once

#include "reports/PageStore.h"
#include "reports/ReportPage.h"

#include <QScrollArea>
#include <QTimer>

#include <memory>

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
    // Pages still being prepared: the first is shown as soon as it is in, the count grows.
    void SetPages(std::shared_ptr<TPageStore> pages);
    // The whole report (a store's pages unpacked once it is complete: for small reports and tests;
    // printing and export go through Pages()).
    const TPreparedReport& Report() const;
    // The pages one at a time, whichever way they are held; while they are prepared and print no
    // page count, as they come (PagesOf a store).
    TPageAccess Pages() const;

    // Whether every page is in (pages still being prepared: false).
    bool Complete() const { return !m_store || m_store->Complete(); }
    // The pages' own memory while they are held packed (0 otherwise).
    qint64 PackedBytes() const { return m_store ? m_store->PackedBytes() : 0; }

    int PageCount() const { return m_store ? m_store->Count() : int(m_report.pages.size()); }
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

    void poll();

    mutable TPreparedReport m_report;
    std::shared_ptr<TPageStore> m_store;
    QTimer m_poll; // while a store is filled
    QLabel* m_canvas = nullptr;
    int m_page = 0;
    int m_zoom = 100;
    ZoomMode m_mode = ZoomMode::Percent;
};
