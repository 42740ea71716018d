/*
 * Fills one grid from either of two queries, controllers or links, through a single read-only
 * model. Both buttons lead to showList, which runs the query, loads the whole result and then puts
 * translated titles on the columns. Showing the form starts with the controllers, and closing it
 * empties the model again.
 */
#include "ui_ViewUnit.h"
#include "console/ViewUnit.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QHeaderView>
#include <QSqlQueryModel>

TfrmViewUnit* frmViewUnit = nullptr;

TfrmViewUnit::TfrmViewUnit(QWidget* owner) : TPlanDialog(owner), ui(new Ui::TfrmViewUnit) {
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar hints, so only the ones listed here apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowStaysOnTopHint);
    m_view = new QSqlQueryModel(this);
    ui->dgView->setModel(m_view);
    ui->dgView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->dgView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->dgView->verticalHeader()->hide();
    ui->dgView->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(ui->dgView);
    connect(ui->btnController, &QPushButton::clicked, this, &TfrmViewUnit::btnControllerClick);
    connect(ui->btnLink, &QPushButton::clicked, this, &TfrmViewUnit::btnLinkClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmViewUnit::btnCloseClick);
}

TfrmViewUnit::~TfrmViewUnit() {
    delete ui;
}

void TfrmViewUnit::FormShow() {
    const QFont font = LanguageViewFont();
    ui->dgView->setFont(font);
    ui->dgView->horizontalHeader()->setFont(font);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    // Loads the first list by way of the button handler, so the click sound plays here too.
    btnControllerClick();
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
}

// titleKeys must stand in the order of the SELECT columns, because they are matched by position.
void TfrmViewUnit::showList(const QString& sql, const QStringList& titleKeys) {
    // Without frmSysLib the invalid QSqlDatabase makes Qt turn to the application's default
    // connection.
    m_view->setQuery(sql, frmSysLib ? frmSysLib->adoConn : QSqlDatabase());
    // The model may load rows in blocks; without this loop RowCount could report just the first
    // block.
    while (m_view->canFetchMore())
        m_view->fetchMore();
    OpenLanguage(this, MainLanguageFile);
    // setHeaderData works only on existing columns, so the titles have to follow the query.
    for (int c = 0; c < titleKeys.size(); ++c)
        m_view->setHeaderData(c, Qt::Horizontal, GetLanguageText(titleKeys[c]));
    CloseLanguage();
}

int TfrmViewUnit::RowCount() const {
    return m_view->rowCount();
}

void TfrmViewUnit::btnControllerClick() {
    PlayClickSound();
    // The LEFT JOIN keeps controllers whose plan has no MapData row; their plan name is then
    // empty.
    showList(QStringLiteral(" SELECT ControllerUnit.MapNo, MapData.MapName, ControllerUnit.ControllerName, "
                            "ControllerUnit.ControllerID, ControllerUnit.ControllerSERIAL "
                            " FROM ControllerUnit LEFT JOIN MapData ON ControllerUnit.MapNo = MapData.MapNo "
                            " ORDER BY ControllerUnit.MapNo, ControllerUnit.ControllerID "),
             {QStringLiteral("MapNo"), QStringLiteral("MapName"), QStringLiteral("ControllerName"),
              QStringLiteral("ControllerID"), QStringLiteral("SERIAL")});
}

void TfrmViewUnit::btnLinkClick() {
    PlayClickSound();
    showList(QStringLiteral(" SELECT LinkUnit.MapNo, MapData.MapName, LinkUnit.LinkName, LinkUnit.LinkMapNo, "
                            "LinkUnit.Description "
                            " FROM LinkUnit LEFT JOIN MapData ON LinkUnit.MapNo = MapData.MapNo "
                            " ORDER BY LinkUnit.MapNo "),
             {QStringLiteral("MapNo"), QStringLiteral("MapName"), QStringLiteral("LinkName"), QStringLiteral("LinkNo"),
              QStringLiteral("Description")});
}

void TfrmViewUnit::FormClose() {
    PlayCloseSound();
    // Drops the rows and the query, so a hidden form holds no open result.
    m_view->clear();
}

void TfrmViewUnit::btnCloseClick() {
    accept();
}
