/*
 * Builds and previews the list of system users. Preview() calls Prepare(), which runs the query,
 * builds the layout in code with captions from the language files and lets the report engine turn
 * both into pages; the finished pages are then handed to the list preview. The query reaches the
 * engine as the data source "adoView", the name that the detail band and its field expressions
 * use.
 */
#include "reports/SystemUserReport.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "reports/FastReport.h"
#include "reports/ListReport.h"
#include "reports/ReportText.h"

#include <QApplication>

TfrmSystemUserReport* frmSystemUserReport = nullptr;

namespace {

// The field expressions in Layout() spell this name out, so both must change together.
const QString Source = QStringLiteral("adoView");

} // namespace

// The left join keeps users whose level has no matching row; they are listed without a level name.
// The selected column names are the ones the detail band refers to.
const QString TfrmSystemUserReport::ViewSql =
    QStringLiteral("SELECT SystemUser.UserNo, SystemUser.UserId, SystemUser.UserName, SystemUserLevel.UserLevelName "
                   "FROM SystemUser LEFT JOIN SystemUserLevel ON SystemUser.UserLevelNo = SystemUserLevel.UserLevelNo "
                   "ORDER BY SystemUser.UserNo");

TfrmSystemUserReport::TfrmSystemUserReport(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("frmSystemUserReport"));
    // Registered once by address; Prepare() assigns each new query to this same member, so the
    // registration holds.
    repUser.DataSources().RegisterQuery(Source, &m_view);
}

TfrmSystemUserReport::~TfrmSystemUserReport() {
    if (frmSystemUserReport == this)
        frmSystemUserReport = nullptr;
}

TReportTemplate TfrmSystemUserReport::Layout() {
    OpenLanguageSection(QStringLiteral("frmSystemUserReport"), MainLanguageFile);
    const QString title = GetLanguageText(QStringLiteral("lblTitle"));
    const QString no = GetLanguageText(QStringLiteral("lblNo"));
    const QString id = GetLanguageText(QStringLiteral("lblId"));
    const QString name = GetLanguageText(QStringLiteral("lblName"));
    const QString level = GetLanguageText(QStringLiteral("lblLevel"));
    CloseLanguage();
    const QString date = GetMessageText(QStringLiteral("PrintDate"), CommonLanguageFile);
    const QString page = GetMessageText(QStringLiteral("Page"), CommonLanguageFile);

    TReportTemplate t;
    t.title = title;
    TReportBand header;
    header.kind = TReportBandKind::ColumnHeader;
    header.name = QStringLiteral("ColumnHeaderBand1");
    header.height = 32;
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    // The column captions start at 0, 20, 70 and 140 mm and end at 190, the width of a 210 mm page
    // less two 10 mm margins. The detail labels below repeat these positions and widths.
    header.objects
        << ListReportLabel(0, 0, 190, 8, ListReportLiteral(ReportTitle), 14, true, Qt::AlignHCenter | Qt::AlignVCenter)
        << ListReportLabel(0, 9, 190, 7, ListReportLiteral(title), 12, true, Qt::AlignHCenter | Qt::AlignVCenter)
        << ListReportLabel(0, 18, 95, 5, ListReportLiteral(date) + QStringLiteral(" : [Date]"), 9)
        << ListReportLabel(95, 18, 95, 5, ListReportLiteral(page) + QStringLiteral(" : [Page#]"), 9, false, right)
        << ListReportLine(24) << ListReportLabel(0, 25, 20, 6, ListReportLiteral(no), 10, true)
        << ListReportLabel(20, 25, 50, 6, ListReportLiteral(id), 10, true)
        << ListReportLabel(70, 25, 70, 6, ListReportLiteral(name), 10, true)
        << ListReportLabel(140, 25, 50, 6, ListReportLiteral(level), 10, true);
    // Relies on the order above: the first two labels appended are the ones named here.
    header.objects[0].name = QStringLiteral("lblCorp");
    header.objects[1].name = QStringLiteral("lblTitle");
    TReportBand detail;
    detail.kind = TReportBandKind::MasterData;
    detail.name = QStringLiteral("DetailBand1");
    detail.height = 6;
    detail.dataSource = Source;
    detail.objects << ListReportLabel(0, 0, 20, 6, QStringLiteral("[adoView.UserNo]"))
                   << ListReportLabel(20, 0, 50, 6, QStringLiteral("[adoView.UserId]"))
                   << ListReportLabel(70, 0, 70, 6, QStringLiteral("[adoView.UserName]"))
                   << ListReportLabel(140, 0, 50, 6, QStringLiteral("[adoView.UserLevelName]"));
    TReportBand closing;
    closing.kind = TReportBandKind::Summary;
    closing.name = QStringLiteral("SummaryBand1");
    closing.height = 4;
    closing.objects << ListReportLine(1);
    t.bands << header << detail << closing;
    return t;
}

bool TfrmSystemUserReport::Prepare(TPreparedReport* pages, QString* error) {
    if (!ConnectionReady(error))
        return false;
    m_view = QSqlQuery(frmSysLib->adoConn);
    // Has to be set before exec(); the rows can then be read only once, from first to last.
    m_view.setForwardOnly(true);
    if (!m_view.exec(ViewSql))
        return QueryFailed(m_view, error);
    // Built anew on each run, so the captions follow the language files in use at that time.
    repUser.Template = Layout();
    const bool ok = repUser.Prepare(pages, error);
    // Drops the finished query and its result whether or not the pages could be prepared.
    m_view = QSqlQuery();
    return ok;
}

bool TfrmSystemUserReport::Preview() {
    TPreparedReport pages;
    QString error;
    if (!Prepare(&pages, &error)) {
        ShowReportError(QApplication::activeWindow(), ReportMessage("ReportDataError", error));
        return false;
    }
    ShowListReport(std::move(pages));
    return true;
}

// The global points to a local object, so it is valid only during Preview() and is cleared before
// that object goes away.
void PrintSystemUserList() {
    TfrmSystemUserReport report;
    frmSystemUserReport = &report;
    report.Preview();
    frmSystemUserReport = nullptr;
}
