/*
 * Builds a small list report and its data in memory, so that tests need no template file. The
 * template's row band reads a data source called "rows", and a test has to register the matching
 * table under that name before it prepares the report.
 */
#pragma once

#include "reports/ReportData.h"
#include "reports/ReportTemplate.h"

#include <QVariant>

// Templates and tables the report tests share.
namespace ReportTest {

inline TReportObject text(double x, double y, double w, double h, const QString& content) {
    TReportObject o;
    o.kind = TReportObjectKind::Text;
    o.rect = QRectF(x, y, w, h);
    o.text = content;
    return o;
}

inline TReportBand band(TReportBandKind kind, double height, QList<TReportObject> objects = {},
                        const QString& source = QString()) {
    TReportBand b;
    b.kind = kind;
    b.height = height;
    b.objects = std::move(objects);
    b.dataSource = source;
    return b;
}

// A4 with 10 mm margins: page header 20, report title 10, column header 8, rows of 5, page
// footer 10. The first page holds 45 rows, every further page 47.
inline TReportTemplate listTemplate() {
    // The page counts in the tests follow from these heights: 297 - 20 of margins leaves 277 mm,
    // less 48 for the other bands is 229, or 45 rows of 5. Without the title 239 mm hold 47.
    TReportTemplate t;
    t.title = QStringLiteral("List");
    t.bands
        << band(TReportBandKind::PageHeader, 20, {text(0, 0, 100, 6, QStringLiteral("[ReportTitle.\"ReportCorp\"]"))})
        << band(TReportBandKind::Title, 10, {text(0, 0, 100, 6, QStringLiteral("Title of [Author]"))})
        << band(TReportBandKind::ColumnHeader, 8,
                {text(0, 0, 30, 6, QStringLiteral("No")), text(30, 0, 60, 6, QStringLiteral("Name"))})
        << band(TReportBandKind::MasterData, 5,
                {text(0, 0, 30, 5, QStringLiteral("[rows.\"No\"]")), text(30, 0, 60, 5, QStringLiteral("[rows.Name]"))},
                QStringLiteral("rows"))
        << band(TReportBandKind::Summary, 6, {text(0, 0, 60, 6, QStringLiteral("End of list"))})
        << band(TReportBandKind::PageFooter, 10, {text(0, 0, 80, 5, QStringLiteral("Page [Page#] of [TotalPages]"))});
    return t;
}

inline TReportTable numberedRows(int count, int groupSize = 0) {
    TReportTable t;
    t.fields = {QStringLiteral("No"), QStringLiteral("Name"), QStringLiteral("Dept")};
    // With a groupSize of 3, rows 1 to 3 get D1 and rows 4 to 6 get D2; with 0 every row gets D1.
    for (int i = 1; i <= count; ++i)
        t.rows.append({i, QStringLiteral("Holder %1").arg(i),
                       QStringLiteral("D%1").arg(groupSize > 0 ? (i - 1) / groupSize + 1 : 1)});
    return t;
}

} // namespace ReportTest
