#include "ui_NewestEvents.h"

#include "records/NewestEvents.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "records/RecordGrid.h"
#include "records/RecordMessages.h"

#include <QApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRecords, "orvale.records")

TfrmAlarmDataShow* frmAlarmDataShow = nullptr;

namespace {
// Shows the stored day as a date, whatever form the driver hands it back in.
class EventListModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant v = QSqlQueryModel::data(index, role);
        if (role == Qt::DisplayRole && index.column() == 0 && !v.isNull())
            return SqlDialect::toDate(v).toString(QStringLiteral("yyyy/MM/dd"));
        if (role == Qt::DisplayRole && v.typeId() == QMetaType::QString)
            return v.toString().trimmed();
        return v;
    }
};
} // namespace
TfrmDoorDataShow* frmDoorDataShow = nullptr;

TNewestEvents::TNewestEvents(const QString& formName, const QString& caption, int low, uint8_t* openFlag,
                             const QColor& colour, QWidget* owner)
    : QDialog(owner), ui(new Ui::TNewestEvents), m_low(low), m_openFlag(openFlag) {
    ui->setupUi(this);
    setObjectName(formName);
    setWindowTitle(caption);
    adoShow = new EventListModel(this);
    ui->dgView->setModel(adoShow);
    QPalette p = ui->dgView->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Text, Qt::white);
    ui->dgView->setPalette(p);
    ui->dgView->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: blue; color: white; }"));
    ui->dgView->verticalHeader()->hide();
    InstallGridWheel(ui->dgView);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TNewestEvents::~TNewestEvents() { delete ui; }

QString TNewestEvents::Sql(const SqlDialect& d, int rows, int low, int high) {
    const QString io = d.quote(QStringLiteral("InOut"));
    const QString key = d.recordKey(io, QStringLiteral("InOutNo"));
    // The newest rows of each code on its own, through the code index read backwards from its end,
    // then the newest of those: a range of codes sorted as one would sort every event of the class.
    // The record's own number orders events of one second as they were stored.
    QStringList codes;
    for (int code = low; code < high; ++code)
        codes << QStringLiteral("SELECT * FROM (%1) %2")
                     .arg(d.selectTop(rows,
                                      QStringLiteral("%1.IODate, %1.IOTime, %1.ControllerID, %1.InOutTypeNo, "
                                                     "%2 AS RecordKey")
                                          .arg(io, key),
                                      QStringLiteral("FROM %1 WHERE %1.InOutTypeNo = %2 "
                                                     "ORDER BY %1.IODate DESC, %1.IOTime DESC, %3 DESC")
                                          .arg(io)
                                          .arg(code)
                                          .arg(key)),
                          QStringLiteral("C%1").arg(code));
    // The controller's name is looked up per row, not joined: a join with the small controller table
    // lets MariaDB buffer it and sort the rows before the newest come.
    const QString select = QStringLiteral("N.IODate, N.IOTime, N.ControllerID, "
                                          "(SELECT MIN(ControllerUnit.ControllerName) FROM ControllerUnit "
                                          "WHERE ControllerUnit.ControllerID = N.ControllerID) AS ControllerName, "
                                          "InOutType.InOutTypeName");
    const QString rest = QStringLiteral("FROM (%1) N LEFT JOIN InOutType ON N.InOutTypeNo = InOutType.InOutTypeNo "
                                        "ORDER BY N.IODate DESC, N.IOTime DESC, N.RecordKey DESC")
                             .arg(codes.join(QStringLiteral(" UNION ALL ")));
    return d.selectTop(rows, select, rest);
}

bool TNewestEvents::Refresh(QString* error) {
    *m_openFlag = 1;
    // The grid's font is that of the record views.
    ApplyRecordGridFont(ui->dgView);

    QStringList titles;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    for (const char* key : {"Date", "Time", "ID", "Door", "Status"})
        titles << GetLanguageText(QLatin1String(key));
    CloseLanguage();

    bool ok = frmSysLib != nullptr;
    QString why = ok ? QString() : QStringLiteral("no database connection");
    if (ok) {
        QSqlQuery q(frmSysLib->adoConn);
        ok = q.exec(Sql(SqlDialect(frmSysLib->adoConn), DisplayNumber, m_low, m_low + 10));
        if (ok)
            adoShow->setQuery(std::move(q));
        else
            why = q.lastError().text();
    }
    if (ok) {
        for (int c = 0; c < titles.size() && c < adoShow->columnCount(); ++c)
            adoShow->setHeaderData(c, Qt::Horizontal, titles[c]);
    } else {
        if (why.trimmed().isEmpty()) // a connection that is gone fails without words of its own
            ConnectionReady(&why);
        qCWarning(lcRecords) << "newest events cannot be read:" << why;
        adoShow->clear();
        // Said after the handler that refreshed (an event's processing among them) has returned,
        // and once while the message is up.
        if (!m_errorShowing) {
            m_errorShowing = true;
            QTimer::singleShot(0, this, [this, why] {
                if (isVisible())
                    ShowRecordError(this, QStringLiteral("DatabaseReadError"), why);
                m_errorShowing = false;
            });
        }
    }
    if (error)
        *error = why;
    PlayOpenSound();
    return ok;
}

void TNewestEvents::hideEvent(QHideEvent* event) {
    // Closing by any means clears the open flag and the list.
    *m_openFlag = 0;
    adoShow->clear();
    PlayCloseSound();
    QDialog::hideEvent(event);
}

TfrmAlarmDataShow::TfrmAlarmDataShow(QWidget* owner)
    : TNewestEvents(QStringLiteral("frmAlarmDataShow"), QStringLiteral("Alarm Data Show"), 40, &AlarmShowOpen,
                    QColor(0xC0, 0x20, 0x20), owner) {}

void TfrmAlarmDataShow::RefreshAlarmList() { Refresh(); }

void TfrmAlarmDataShow::ShowNewAlarm() {
    adoShow->clear();
    if (isVisible())
        RefreshAlarmList();
    else
        show(); // modeless; showing refreshes the list
    raise();
    activateWindow();
}

void TfrmAlarmDataShow::showEvent(QShowEvent* event) {
    TNewestEvents::showEvent(event);
    RefreshAlarmList();
}

TfrmDoorDataShow::TfrmDoorDataShow(QWidget* owner)
    : TNewestEvents(QStringLiteral("frmDoorDataShow"), QStringLiteral("Door Data Show"), 30, &DoorShowOpen,
                    QColor(0x87, 0xCE, 0xEB), owner) {}

void TfrmDoorDataShow::FormShow() { Refresh(); }

void TfrmDoorDataShow::showEvent(QShowEvent* event) {
    TNewestEvents::showEvent(event);
    FormShow();
}
