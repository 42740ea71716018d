/*
 * Builds and previews the printed holiday list. Preview reads the stored rows and hands them to
 * Prepare, which registers them as a data table, sets the template from Layout and lets the report
 * engine make the pages; these then go to the list-report window. The template finds its data by
 * name, so the table name and field names used in the placeholders must match those that tableOf
 * and Source supply. An empty list is no error to Prepare but is refused with a message by
 * Preview.
 */
#include "controllers/HolidayReport.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "reports/FastReport.h"
#include "reports/ListReport.h"
#include "reports/ReportText.h"

TfrmHolidayReport* frmHolidayReport = nullptr;

namespace {

// The name the table is registered under; the [adoView.…] placeholders in Layout spell it out, so
// both must change together.
const QString Source = QStringLiteral("adoView");

// Values are matched to fields by position, so each row has to list them in the order of t.fields.
TReportTable tableOf(const QList<HolidayRow>& rows) {
    TReportTable t;
    t.fields = {QStringLiteral("HolidayNo"), QStringLiteral("HolidayName"), QStringLiteral("HolidayMonth"),
                QStringLiteral("HolidayDay"), QStringLiteral("Description")};
    for (const HolidayRow& r : rows)
        t.rows.append({r.HolidayNo, r.HolidayName, r.HolidayMonth, r.HolidayDay, r.Description});
    return t;
}

// Gives an object its name and sets the one font of this report, replacing whatever family and
// size the label helper chose.
TReportObject named(TReportObject o, const char* name) {
    o.name = QLatin1String(name);
    o.font.family = QStringLiteral("Courier New");
    o.font.size = 10;
    return o;
}

} // namespace

TfrmHolidayReport::TfrmHolidayReport(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("frmHolidayReport"));
}

TfrmHolidayReport::~TfrmHolidayReport() {
    // Clears the global only if it still points here; another report may have taken its place.
    if (frmHolidayReport == this)
        frmHolidayReport = nullptr;
}

// Positions are in millimetres across the 190 left between the margins. The columns are number 0
// to 20, name 22 to 72, date 74 to 104 and description 106 to 190, and header and detail labels
// must use the same edges. Texts are looked up at each call, so the list follows the current
// language.
TReportTemplate TfrmHolidayReport::Layout() {
    OpenLanguageSection(QStringLiteral("frmHolidayReport"), MainLanguageFile);
    const QString title = GetLanguageText(QStringLiteral("lblTitle"));
    const QString no = GetLanguageText(QStringLiteral("lblNo"));
    const QString name = GetLanguageText(QStringLiteral("lblName"));
    const QString date = GetLanguageText(QStringLiteral("lblDate"));
    const QString description = GetLanguageText(QStringLiteral("lblDescription"));
    CloseLanguage();
    const QString printDate = GetMessageText(QStringLiteral("PrintDate"), CommonLanguageFile);
    const QString page = GetMessageText(QStringLiteral("Page"), CommonLanguageFile);

    const int centre = Qt::AlignHCenter | Qt::AlignVCenter, right = Qt::AlignRight | Qt::AlignVCenter;
    TReportTemplate t;
    t.title = title; // A4 portrait, 10 mm margins: the template's page defaults
    TReportBand header;
    header.kind = TReportBandKind::ColumnHeader;
    header.name = QStringLiteral("ctTitle");
    header.height = 38;
    // Translated texts pass through ListReportLiteral, while [Date] and [Page#] are appended
    // outside it so that they remain placeholders for the engine to fill.
    header.objects << named(ListReportLabel(0, 0, 190, 7, ListReportLiteral(ReportTitle), 10, false, centre), "lblCorp")
                   << named(ListReportLabel(0, 8, 190, 7, ListReportLiteral(title), 10, false, centre), "lblTitle")
                   << named(ListReportLabel(95, 17, 95, 5, ListReportLiteral(printDate) + QStringLiteral(" : [Date]"),
                                            10, false, right),
                            "sysDate")
                   << named(ListReportLabel(95, 23, 95, 5, ListReportLiteral(page) + QStringLiteral(" : [Page#]"), 10,
                                            false, right),
                            "sysPage")
                   << named(ListReportLine(29), "shLine1")
                   << named(ListReportLabel(0, 30, 20, 6, ListReportLiteral(no), 10, false, centre), "lblNo")
                   << named(ListReportLabel(22, 30, 50, 6, ListReportLiteral(name)), "lblName")
                   << named(ListReportLabel(74, 30, 30, 6, ListReportLiteral(date), 10, false, centre), "lblDate")
                   << named(ListReportLabel(106, 30, 84, 6, ListReportLiteral(description)), "lblDescription");
    // Kept in a variable because its frame width is changed before it joins the band; at 37 it
    // lies just inside the header's height of 38.
    TReportObject dotted = named(ListReportLine(37), "shLine2");
    dotted.frameWidth = 0.1;
    header.objects << dotted;
    TReportBand detail;
    detail.kind = TReportBandKind::MasterData;
    detail.name = QStringLiteral("ctData");
    detail.height = 6;
    detail.dataSource = Source;
    // The date is printed as three labels under one heading: month right-aligned in 74 to 86, the
    // slash in 86 to 90, the day from 90 to 104. That keeps the slashes in line for 1/5 and 12/25
    // alike.
    detail.objects << named(ListReportLabel(0, 0, 20, 6, QStringLiteral("[adoView.HolidayNo]"), 10, false, centre),
                            "txtNo")
                   << named(ListReportLabel(22, 0, 50, 6, QStringLiteral("[adoView.HolidayName]")), "txtName")
                   << named(ListReportLabel(74, 0, 12, 6, QStringLiteral("[adoView.HolidayMonth]"), 10, false, right),
                            "txtMonth")
                   << named(ListReportLabel(86, 0, 4, 6, QStringLiteral("/"), 10, false, centre), "lblDot2")
                   << named(ListReportLabel(90, 0, 14, 6, QStringLiteral("[adoView.HolidayDay]")), "txtDay")
                   << named(ListReportLabel(106, 0, 84, 6, QStringLiteral("[adoView.Description]")), "txtDescription");
    TReportBand closing;
    closing.kind = TReportBandKind::Summary;
    closing.name = QStringLiteral("bnPageEnd");
    closing.height = 4;
    closing.objects << named(ListReportLine(1), "shLine3");
    t.bands << header << detail << closing;
    return t;
}

bool TfrmHolidayReport::Prepare(const QList<HolidayRow>& rows, TPreparedReport* pages, QString* error) {
    *pages = TPreparedReport();
    // True with no pages, so the caller has to look at the pages to tell an empty list from a
    // printed one.
    if (rows.isEmpty())
        return true; // nothing is printed for an empty list
    // The table and the template are both set again on each call, so a second print shows the rows
    // and language of that moment.
    repHoliday.DataSources().RegisterTable(Source, tableOf(rows));
    repHoliday.Template = Layout();
    return repHoliday.Prepare(pages, error);
}

bool TfrmHolidayReport::Preview(QWidget* parent) {
    QList<HolidayRow> rows;
    TPreparedReport pages;
    QString error;
    // If the list cannot be read, Prepare is not run; either failure leaves its reason in the same
    // error text.
    if (!Holidays::List(&rows, &error) || !Prepare(rows, &pages, &error)) {
        ShowReportError(parent, ReportMessage("ReportDataError", error));
        return false;
    }
    if (pages.pages.isEmpty()) {
        ShowReportError(parent, GetMessageText(QStringLiteral("EmptyResultFounud"), CommonLanguageFile));
        return false;
    }
    // The pages are moved to the preview and must not be used here afterwards.
    ShowListReport(std::move(pages));
    return true;
}
