#include "console/NameRegister.h"
#include "ui_NameRegister.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/Schema.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTimer>

#include <functional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

TfrmSite* frmSite = nullptr;
TfrmArea* frmArea = nullptr;

namespace {

// These are positions in the table as the model loads it, so the table's first three columns must
// be number, name and description in this order.
enum Column { ColNo, ColName, ColDescription };

// The number column is the key: shown, never typed into. A typed text longer than its column is
// refused whole (nothing is cut) and told to the form, which shows what is stored; a half
// character in it is dropped, as no column can hold one.
class RegisterModel : public QSqlTableModel {
public:
    RegisterModel(QObject* parent, const QSqlDatabase& db, std::function<void(int width)> tooLong)
        : QSqlTableModel(parent, db), m_tooLong(std::move(tooLong)) {}
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QSqlTableModel::flags(index);
        if (index.column() == ColNo)
            f &= ~Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override {
        if (role != Qt::EditRole || index.column() == ColNo)
            return QSqlTableModel::setData(index, value, role);
        const QString text = TextWidth::whole(value.toString());
        const Schema::Table* t = Schema::table(tableName());
        const Schema::Column* c = t ? t->column(record().fieldName(index.column())) : nullptr;
        if (c && c->width > 0 && text.trimmed().size() > c->width) {
            m_tooLong(c->width);
            return false;
        }
        return QSqlTableModel::setData(index, text, role);
    }

private:
    std::function<void(int)> m_tooLong;
};

} // namespace

TfrmNameRegister::TfrmNameRegister(const Kind& kind, QWidget* owner)
    : TPlanDialog(owner), ui(new Ui::TfrmNameRegister), m_kind(kind) {
    setObjectName(QLatin1String(kind.formName)); // before setupUi: the language section is the form's name
    ui->setupUi(this);
    setWindowTitle(QLatin1String(kind.table));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    m_db = new RegisterModel(this, frmSysLib ? frmSysLib->adoConn : QSqlDatabase(),
                             [this](int width) { refuse(QStringLiteral("TextTooLong"), QString::number(width)); });
    m_db->setTable(QLatin1String(kind.table));
    // Each changed cell is written to the database when its edit is committed, so the form has no
    // save button.
    m_db->setEditStrategy(QSqlTableModel::OnFieldChange);
    // FirstFreeNumber relies on this ascending order. The call must follow setTable, which resets
    // the sort.
    m_db->setSort(ColNo, Qt::AscendingOrder);
    ui->dgDB->setModel(m_db);
    SetupRecordGrid(ui->dgDB);
    ui->dgDB->verticalHeader()->hide();
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmNameRegister::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmNameRegister::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmNameRegister::btnDelClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    reopen(0);
}

TfrmNameRegister::~TfrmNameRegister() {
    delete ui;
}

// The first string is the object name and thereby the language section; then come the table, its
// number column and its name column.
TfrmSite::TfrmSite(QWidget* owner)
    : TfrmNameRegister({"frmSite", "Site", "SiteNo", "SiteName", "Site", "Site"}, owner) {}

TfrmArea::TfrmArea(QWidget* owner)
    : TfrmNameRegister({"frmArea", "Area", "AreaNo", "AreaName", "Area", "Area"}, owner) {}

void TfrmNameRegister::reopen(int selectNumber, bool tellFailure) {
    const bool read = m_db->select();
    // A driver that cannot report the result size makes the model load rows in batches. Without
    // this loop RowCount could be too small: with 256 of 300 rows loaded, FirstFreeNumber would
    // offer 257, which is taken.
    while (m_db->canFetchMore())
        m_db->fetchMore();
    if (tellFailure && (!read || m_db->lastError().isValid())) {
        const QString error = m_db->lastError().text();
        // Deferred to the event loop because reopen also runs in the constructor, before the form
        // is shown. The text is copied first, since the model's last error may have changed by
        // then.
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    // The first row is the fallback when no number matches, which callers passing 0 rely on, as
    // new numbers start at 1. -1 stands for an empty table.
    int row = RowCount() > 0 ? 0 : -1;
    for (int r = 0; r < RowCount(); ++r)
        if (m_db->index(r, ColNo).data().toInt() == selectNumber)
            row = r;
    if (row >= 0)
        ui->dgDB->setCurrentIndex(m_db->index(row, ColName));
}

int TfrmNameRegister::RowCount() const {
    return m_db->rowCount();
}

// Returns 0 when the grid has no current row, so callers can treat only values above 0 as a real
// entry.
int TfrmNameRegister::CurrentNumber() const {
    const QModelIndex i = ui->dgDB->currentIndex();
    return i.isValid() ? m_db->index(i.row(), ColNo).data().toInt() : 0;
}

int TfrmNameRegister::FirstFreeNumber(const QList<int>& numbers) {
    // Needs ascending numbers without duplicates: 1, 2, 4 stops at the 4 and gives 3; 1, 2, 3
    // gives 4; an empty list gives 1.
    int n = 1;
    for (const int number : numbers) {
        if (number != n)
            break;
        ++n;
    }
    return n;
}

void TfrmNameRegister::FormShow() {
    CurrentRight = CheckUserRight(QLatin1String(m_kind.right)) & 0xff;
    // Without bit 2 the three buttons are disabled, so the user cannot switch to EditMode and the
    // register is for viewing only.
    const bool mayChange = (CurrentRight & 2) != 0;
    for (QPushButton* b : {ui->btnEdit, ui->btnAdd, ui->btnDel})
        b->setEnabled(mayChange);
    PaintControl(ui->dgDB, ViewColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_db->setHeaderData(ColNo, Qt::Horizontal, GetLanguageText(QStringLiteral("No")));
    m_db->setHeaderData(ColName, Qt::Horizontal, GetLanguageText(QStringLiteral("Name")));
    m_db->setHeaderData(ColDescription, Qt::Horizontal, GetLanguageText(QStringLiteral("Description")));
    CloseLanguage();
    if (RowCount() > 0)
        ui->dgDB->setCurrentIndex(m_db->index(0, ColName));
    ui->dgDB->setFocus();
    EditMode = 0;
    Adding = 0;
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

// A cell still being typed into is written before a button acts, also when the button was
// pressed by its shortcut and the editor kept the focus.
void TfrmNameRegister::commitEdit() {
    // A text refused during this commit is told at once; the timer call queued by refuse then
    // finds the key empty and returns.
    CommitGridEdit(ui->dgDB);
    tellRefusal();
}

void TfrmNameRegister::refuse(const QString& key, const QString& detail) {
    // One queued call serves several refusals: a second one arriving before it runs replaces key
    // and detail, so only the last is told.
    const bool queued = !m_refusedKey.isEmpty();
    m_refusedKey = key;
    m_refusedDetail = detail;
    if (!queued)
        QTimer::singleShot(0, this, &TfrmNameRegister::tellRefusal);
}

// Told once the grid's editor is closed, never from inside its commit (a message box there would
// take the focus from the editor and commit it again).
void TfrmNameRegister::tellRefusal() {
    if (m_refusedKey.isEmpty())
        return;
    // Emptied before the message box opens, because the box runs an event loop in which the queued
    // call may arrive and would tell the same refusal twice.
    const QString key = std::exchange(m_refusedKey, QString());
    const QString detail = std::exchange(m_refusedDetail, QString());
    reopen(CurrentNumber()); // the grid shows what is stored
    WarnMessage(this, key, detail);
}

void TfrmNameRegister::btnEditClick() {
    if (EditMode)
        commitEdit();
    // Read after the commit, since a refusal there reloads the grid and sets the current row
    // again.
    const int number = CurrentNumber();
    if (EditMode) {
        PaintControl(ui->dgDB, ViewColor);
        ui->dgDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
        EditMode = 0;
    } else {
        LogUserEdit(QLatin1String(m_kind.right));
        PaintControl(ui->dgDB, EditColor);
        ui->dgDB->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectItems);
        EditMode = 1;
    }
    if (number > 0)
        reopen(number);
    PlayClickSound();
}

void TfrmNameRegister::btnAddClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    commitEdit();
    ui->btnAdd->setEnabled(false);
    QList<int> numbers;
    for (int r = 0; r < RowCount(); ++r)
        numbers << m_db->index(r, ColNo).data().toInt();
    // Gaps are filled first, so a deleted number is given out again: with 1 and 3 left, the new
    // row gets 2.
    const int n = FirstFreeNumber(numbers);
    Adding = 1;
    const QVariantMap row{
        {QLatin1String(m_kind.numberName), n},
        {QLatin1String(m_kind.nameName),
         GetMessageText(QLatin1String(m_kind.message), CommonLanguageFile) + QStringLiteral(" #") + QString::number(n)},
        {QStringLiteral("Description"), QString()}};
    QString error;
    if (Schema::insertRow(m_db->database(), QLatin1String(m_kind.table), row, &error)) {
        // The row was inserted past the model, so the grid must be read again; passing n puts the
        // cursor on the new row.
        reopen(n);
        PlayClickSound();
    } else {
        qCWarning(lcApp) << m_kind.table << "row not added:" << error;
        PlayErrorSound();
        QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                             GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile));
        reopen(0);
    }
    Adding = 0;
    ui->btnAdd->setEnabled(true);
}

void TfrmNameRegister::btnDelClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    commitEdit();
    ui->btnDel->setEnabled(false);
    bool deleted = true;
    QString error;
    if (RowCount() > 0) {
        // Remembered before the delete, because reopen(0) below moves the cursor away.
        const int row = std::max(0, ui->dgDB->currentIndex().row());
        QSqlQuery q(m_db->database());
        // A statement the database refuses to prepare holds its reason there, not in the execution.
        const bool prepared = q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2=:No")
                                            .arg(QLatin1String(m_kind.table), QLatin1String(m_kind.numberName)));
        // Only the number is a bound value. SQL takes no placeholders for table and column names,
        // so those are put into the text from m_kind.
        if (prepared)
            q.bindValue(QStringLiteral(":No"), CurrentNumber());
        if (!prepared || !q.exec()) {
            deleted = false;
            error = q.lastError().text();
            qCWarning(lcApp) << m_kind.table << "row not deleted:" << error;
        }
        reopen(0, deleted); // a refused delete is told once, below
        // Keeps the cursor at the same position, which now holds the following row. After deleting
        // the last of five rows, index 4, min(4, 3) selects the new last row.
        if (RowCount() > 0)
            ui->dgDB->setCurrentIndex(m_db->index(std::min(row, RowCount() - 1), ColName));
    }
    if (deleted)
        PlayClickSound();
    else
        WarnMessage(this, QStringLiteral("RecordNotDeleted"), error); // with the error sound
    ui->btnDel->setEnabled(true);
}

void TfrmNameRegister::FormClose() {
    PlayCloseSound();
    // Moving off the cell writes what is being typed into it before the form goes.
    CommitGridEdit(ui->dgDB);
    ui->dgDB->setCurrentIndex(QModelIndex());
    m_db->submitAll();
    // Called directly instead of waiting for the timer: OpenForm deletes the form after exec
    // returns, and a queued call is dropped with its receiver.
    tellRefusal();
}
