/*
 * Builds the text and line objects that go into report bands, escapes text that is to be printed
 * as it stands, and opens the preview window for finished pages.
 */
#include "reports/ListReport.h"

#include "reports/FastReport.h"
#include "reports/Preview.h"

TReportObject ListReportLabel(double x, double y, double w, double h, const QString& text, double size, bool bold,
                              int align) {
    TReportObject o;
    o.rect = QRectF(x, y, w, h);
    o.text = text;
    o.font.size = size;
    o.font.bold = bold;
    o.align = align;
    return o;
}

TReportObject ListReportLine(double y, double width) {
    TReportObject o;
    o.kind = TReportObjectKind::Line;
    o.rect = QRectF(0, y, width, 0);
    o.frameWidth = 0.3;
    return o;
}

QString ListReportLiteral(QString text) {
    // Only opening brackets are doubled: "Hall [A]" becomes "Hall [[A]".
    return text.replace(QLatin1Char('['), QStringLiteral("[["));
}

void ShowListReport(TPreparedReport&& pages) {
    frmPreview = new TfrmPreview(nullptr);
    ShowReportWindow(frmPreview, false);
    frmPreview->SetReport(std::move(pages));
}
