/*
 * Shows the Site table and returns the chosen SiteNo through the globals DialogValue and
 * DialogResult. DialogValue works both ways: FormShow() reads it to preselect a row and then
 * clears it, and btnOkClick() writes the choice back, so a caller must set it before showing the
 * dialog.
 */
#include "ui_SiteBrowse.h"
#include "console/SiteBrowse.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QTimer>
#include <QApplication>
#include <QHeaderView>
#include <QSqlQueryModel>

TfrmSiteBrowse* frmSiteBrowse = nullptr;

TfrmSiteBrowse::TfrmSiteBrowse(QWidget* owner) : TPlanDialog(owner), ui(new Ui::TfrmSiteBrowse) {
    ui->setupUi(this);
    m_db = new QSqlQueryModel(this);
    ui->dgDB->setModel(m_db);
    SetupRecordGrid(ui->dgDB);
    ui->dgDB->verticalHeader()->hide();
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmSiteBrowse::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmSiteBrowse::btnCancelClick);
}

TfrmSiteBrowse::~TfrmSiteBrowse() {
    delete ui;
}

void TfrmSiteBrowse::FormShow() {
    m_db->setQuery(QStringLiteral("SELECT SiteNo, SiteName, Description FROM Site ORDER BY SiteNo"),
                   frmSysLib ? frmSysLib->adoConn : QSqlDatabase());
    // The model may load rows in blocks; unless all are fetched, rowCount() falls short and the
    // search below could miss the wanted site.
    while (m_db->canFetchMore())
        m_db->fetchMore();
    if (m_db->lastError().isValid()) {
        const QString error = m_db->lastError().text();
        // Deferred to the event loop so that FormShow() finishes first; the lambda holds its own
        // copy of the error text.
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    PaintControl(ui->dgDB, ViewColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_db->setHeaderData(0, Qt::Horizontal, GetLanguageText(QStringLiteral("No")));
    m_db->setHeaderData(1, Qt::Horizontal, GetLanguageText(QStringLiteral("Name")));
    m_db->setHeaderData(2, Qt::Horizontal, GetLanguageText(QStringLiteral("Description")));
    CloseLanguage();
    ui->dgDB->setFocus();
    PlayOpenSound();
    DialogResult = 0;
    // With sites 1, 4 and 9, a DialogValue of 4 selects row 1, an unknown 7 falls back to row 0,
    // and an empty table gives -1, so nothing is selected.
    int row = m_db->rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < m_db->rowCount(); ++r)
        if (m_db->index(r, 0).data().toInt() == DialogValue)
            row = r;
    if (row >= 0)
        ui->dgDB->selectRow(row);
    DialogValue = 0;
    QApplication::restoreOverrideCursor();
}

int TfrmSiteBrowse::SelectedSiteNo() const {
    const QModelIndex i = ui->dgDB->currentIndex();
    return i.isValid() ? m_db->index(i.row(), 0).data().toInt() : 0;
}

void TfrmSiteBrowse::btnOkClick() {
    DialogResult = 1;
    // With an empty table OK still sets DialogResult to 1 but DialogValue stays 0, so callers must
    // check both.
    if (m_db->rowCount() > 0)
        DialogValue = SelectedSiteNo();
    PlayOkSound();
    accept();
}

void TfrmSiteBrowse::btnCancelClick() {
    PlayClickSound();
    reject();
}

void TfrmSiteBrowse::FormClose() {}
