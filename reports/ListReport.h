#pragma once

// What the list reports (the operator list, the holiday list) share: the texts and lines of their
// bands, and showing their pages in a new list-report preview (frmPreview).

#include "reports/ReportPage.h"
#include "reports/ReportTemplate.h"

#include <QString>

TReportObject ListReportLabel(double x, double y, double w, double h, const QString& text, double size = 10,
                              bool bold = false, int align = Qt::AlignLeft | Qt::AlignVCenter);
// A solid line across the band (190 mm: A4 less 10 mm margins).
TReportObject ListReportLine(double y, double width = 190);
// A text taken as it stands: brackets in a translated text or company name are not expressions.
QString ListReportLiteral(QString text);
// Shows the pages in a new list-report preview window, which frees itself when closed.
void ShowListReport(TPreparedReport&& pages);
