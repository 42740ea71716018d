/*
 * Shows one page of a report as a picture on a label inside the scroll area. The pages come from
 * the whole report in m_report or, when m_store is set, from a store that may still be filling.
 * Changes of source, page or zoom end in refresh(), which settles the zoom and redraws the label.
 * While a store is incomplete, a 100 ms timer drives poll() until the last page is in.
 */
#include "reports/ReportPreview.h"

#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int MinZoom = 1, MaxZoom = 2000;
constexpr int PageMargin = 12; // pixels of desk around the page
} // namespace

TReportPreview::TReportPreview(QWidget* parent) : QScrollArea(parent) {
    m_canvas = new QLabel(this);
    m_canvas->setObjectName(QStringLiteral("pageCanvas"));
    m_canvas->setAlignment(Qt::AlignCenter);
    m_canvas->setMargin(PageMargin);
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &TReportPreview::poll);
}

void TReportPreview::SetReport(const TPreparedReport& report) {
    TPreparedReport copy = report;
    SetReport(std::move(copy));
}

void TReportPreview::SetReport(TPreparedReport&& report) {
    m_poll.stop();
    m_store.reset();
    m_report = std::move(report);
    // m_page is 1-based and is 0 exactly when there is nothing to show; refresh() relies on this
    // when it indexes with m_page - 1.
    m_page = m_report.pages.isEmpty() ? 0 : 1;
    refresh();
    emit pageChanged(m_page);
}

void TReportPreview::SetPages(std::shared_ptr<TPageStore> pages) {
    m_report = TPreparedReport();
    m_store = std::move(pages);
    m_page = PageCount() > 0 ? 1 : 0;
    refresh();
    emit pageChanged(m_page);
    if (m_store && !m_store->Complete())
        m_poll.start();
}

void TReportPreview::poll() {
    if (!m_store) {
        m_poll.stop();
        return;
    }
    // Taken before the page count: if it is true the count is final, and if the store completes
    // just afterwards the next tick sees it.
    const bool complete = m_store->Complete();
    if (m_page == 0 && PageCount() > 0) {
        m_page = 1;
        refresh();
    }
    if (complete) {
        m_poll.stop();
        refresh(); // the page count is known now
    }
    emit pageChanged(m_page);
}

// With a store, every call unpacks all pages into the mutable m_report again, so the contents
// behind an earlier reference are replaced.
const TPreparedReport& TReportPreview::Report() const {
    if (m_store) {
        const TPageAccess pages = PagesOf(*m_store);
        m_report = TPreparedReport();
        m_report.title = m_store->Title();
        m_report.author = m_store->Author();
        for (int i = 0; i < pages.count; ++i)
            m_report.pages.append(pages.page(i));
    }
    return m_report;
}

TPageAccess TReportPreview::Pages() const {
    if (!m_store)
        return PagesOf(m_report);
    // Holds the store: a print started from here outlives a report that replaces it meanwhile.
    return PagesOf(std::shared_ptr<const TPageStore>(m_store));
}

void TReportPreview::SetPage(int page) {
    // std::clamp needs its low bound not above the high one, so an empty report is handled apart.
    // PrevPage() on page 1 asks for 0, gets 1 and returns without a redraw.
    const int bounded = PageCount() == 0 ? 0 : std::clamp(page, 1, PageCount());
    if (bounded == m_page)
        return;
    m_page = bounded;
    refresh();
    verticalScrollBar()->setValue(0);
    emit pageChanged(m_page);
}

void TReportPreview::SetZoom(int percent) {
    m_mode = ZoomMode::Percent;
    m_zoom = std::clamp(percent, MinZoom, MaxZoom);
    refresh();
}

void TReportPreview::ZoomPageWidth() {
    m_mode = ZoomMode::PageWidth;
    refresh();
}

void TReportPreview::ZoomWholePage() {
    m_mode = ZoomMode::WholePage;
    refresh();
}

double TReportPreview::screenDotsPerMm() const {
    return std::max(logicalDpiX(), 1) / 25.4;
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (m_mode != ZoomMode::Percent)
        refresh();
}

void TReportPreview::refresh() {
    TReportPage unpacked;
    if (m_store && m_page > 0)
        unpacked = m_store->Page(m_page - 1);
    const TReportPage* page = m_page <= 0 ? nullptr : m_store ? &unpacked : &m_report.pages[m_page - 1];
    const double pageW = page ? page->width : 210, pageH = page ? page->height : 297;
    const double base = screenDotsPerMm();
    const QSize view = viewport()->size() - QSize(2 * PageMargin + 4, 2 * PageMargin + 4);
    // At 96 dpi a 210 mm page is about 794 pixels wide, so 600 free pixels give 75.6, cut to 75.
    // Cutting instead of rounding keeps the page from being wider than the view.
    if (m_mode == ZoomMode::PageWidth)
        m_zoom = std::clamp(int(view.width() / (pageW * base) * 100), MinZoom, MaxZoom);
    else if (m_mode == ZoomMode::WholePage)
        m_zoom = std::clamp(int(std::min(view.width() / (pageW * base), view.height() / (pageH * base)) * 100), MinZoom,
                            MaxZoom);
    if (!page) {
        m_canvas->setPixmap(QPixmap());
        m_canvas->resize(viewport()->size());
        return;
    }
    const double k = base * m_zoom / 100.0;
    m_canvas->setPixmap(QPixmap::fromImage(RenderPageImage(*page, k)));
    m_canvas->adjustSize();
}
