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
}

void TReportPreview::SetReport(const TPreparedReport& report) {
    TPreparedReport copy = report;
    SetReport(std::move(copy));
}

void TReportPreview::SetReport(TPreparedReport&& report) {
    m_report = std::move(report);
    m_page = m_report.pages.isEmpty() ? 0 : 1;
    refresh();
    emit pageChanged(m_page);
}

void TReportPreview::SetPage(int page) {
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
    const TReportPage* page = m_page > 0 ? &m_report.pages[m_page - 1] : nullptr;
    const double pageW = page ? page->width : 210, pageH = page ? page->height : 297;
    const double base = screenDotsPerMm();
    const QSize view = viewport()->size() - QSize(2 * PageMargin + 4, 2 * PageMargin + 4);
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
