/*
 * Shows and edits the access rows of one card. The first show event starts a short timer, whose
 * handler takes the card number, repairs and completes the rows and fills the grid through
 * openList. Changes are stored at once, by itemChanged for a typed cell and by dgDBCellClick for a
 * click on the Enabled cell, so leaving edit mode has no separate save step. EditFlag decides
 * whether cells accept typing, and m_loading keeps the filling of the model from being taken for
 * user input.
 */
#include "ui_CardGroup.h"
#include "holders/CardGroup.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/CardGroups.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

TfrmCardGroup* frmCardGroup = nullptr;

namespace {

// The order must match the header labels and the items that openList appends.
enum Column { ColID, ColEnabled, ColGroup };

// The Enabled cell shows a tick for 1 and a cross for anything else; typed values are numbers.
class CardGroupDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != ColEnabled) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // Keeps the stored number from being drawn under the mark.
        o.text.clear();
        QStyledItemDelegate::paint(painter, o, QModelIndex());
        const bool on = index.data().toInt() == 1;
        const QRect r = option.rect;
        // The mark is 26 pixels wide and centred: a cell from 0 to 99 gives x = 49 - 13 = 36 and a
        // box over 36..61.
        const int x = (r.left() + r.right()) / 2 - 13;
        const QRect box(x, r.top() + 2, 26, qMax(4, r.height() - 4));
        // The painter is shared with the other cells, so the pen and the render hint must be put
        // back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(on ? QColor(0, 140, 0) : QColor(200, 0, 0), 3));
        if (on) {
            painter->drawLine(box.left() + 4, box.center().y(), box.left() + 10, box.bottom() - 2);
            painter->drawLine(box.left() + 10, box.bottom() - 2, box.right() - 3, box.top() + 2);
        } else {
            painter->drawLine(box.left() + 6, box.top() + 2, box.right() - 6, box.bottom() - 2);
            painter->drawLine(box.right() - 6, box.top() + 2, box.left() + 6, box.bottom() - 2);
        }
        painter->restore();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* e = new QLineEdit(parent);
        // Any signed 16-bit number can be typed here, so the editor itself does not hold a value
        // to a narrower range.
        e->setValidator(new QIntValidator(-32768, 32767, e));
        return e;
    }
};

} // namespace

TfrmCardGroup::TfrmCardGroup(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmCardGroup) {
    ui->setupUi(this);
    m_model = new QStandardItemModel(0, 3, this);
    ui->dgDB->setModel(m_model);
    // A view does not take ownership of its delegate, so the grid is made its parent.
    ui->dgDB->setItemDelegate(new CardGroupDelegate(ui->dgDB));
    ui->dgDB->verticalHeader()->hide();
    InstallGridWheel(ui->dgDB);
    tmrStart = new QTimer(this);
    tmrStart->setSingleShot(true);
    tmrStart->setInterval(1);
    connect(tmrStart, &QTimer::timeout, this, &TfrmCardGroup::tmrStartTimer);
    connect(m_model, &QStandardItemModel::itemChanged, this, &TfrmCardGroup::itemChanged);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmCardGroup::btnEditClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->dgDB, &QTableView::clicked, this, &TfrmCardGroup::dgDBCellClick);
    m_once = 0;
}

TfrmCardGroup::~TfrmCardGroup() { delete ui; }

void TfrmCardGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event comes again when a hidden dialog reappears, but the start-up may run only once.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// Both panels stay disabled until tmrStartTimer has loaded the rows, so no click can reach an
// unfilled grid. The timer lets control return to the event loop before the database work begins.
void TfrmCardGroup::FormShow() {
    PlayOpenSound();
    ui->pnCtl->setEnabled(false);
    ui->pnDB->setEnabled(false);
    tmrStart->start();
}

void TfrmCardGroup::tmrStartTimer() {
    tmrStart->stop();
    ui->pnCtl->setEnabled(false);
    ui->pnDB->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_once == 0) {
        m_once = 1;
        // Copied once, so a later change of CurrentCardNo does not move the open dialog to another
        // card.
        CardNo = CurrentCardNo;
        OpenLanguage(this, MainLanguageFile);
        TranslateForm();
        m_model->setHorizontalHeaderLabels({QStringLiteral("ID"), GetLanguageText(QStringLiteral("Enabled")),
                                            GetLanguageText(QStringLiteral("GroupNo"))});
        CloseLanguage();
        PaintControl(ui->dgDB, ViewColor);
        // Each stage runs whatever the one before it met.
        int repaired = 0, added = 0;
        QString error;
        if (!CardGroups::repairDuplicates(&repaired, &error)) {
            m_lastError = error;
            qCWarning(lcHolders) << "card group repair:" << error;
        }
        if (!CardGroups::addDefaultRows(CardNo, &added, &error)) {
            m_lastError = error;
            qCWarning(lcHolders) << "card group default rows:" << error;
        }
        ui->edCard->setText(QString::number(CardNo));
        CurrentUserRight = CheckUserRight(QStringLiteral("CardHolder")) & 255;
        // Bit value 2 is the right to edit: rights of 3 enable the button, rights of 1 do not.
        ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
        openList(0);
        EditFlag = 0;
        AddingFlag = 0;
        ui->dgDB->setFocus();
    }
    ui->pnCtl->setEnabled(true);
    ui->pnDB->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Rebuilds the grid from the stored rows and puts the cursor back on the given row. The items take
// their editability from EditFlag as it stands now, so the flag must be set before the call, as
// btnEditClick does.
void TfrmCardGroup::openList(int row) {
    m_loading = true;
    m_model->removeRows(0, m_model->rowCount());
    QList<CardGroups::Row> rows;
    QString error;
    if (!CardGroups::rowsOf(CardNo, &rows, &error))
        m_lastError = error;
    for (const CardGroups::Row& r : rows) {
        auto* id = new QStandardItem(QString::number(r.controllerID));
        id->setEditable(false);
        auto* enabled = new QStandardItem(QString::number(r.enabled));
        enabled->setEditable(EditFlag);
        auto* group = new QStandardItem(QString::number(r.timeZoneGroupNo));
        group->setEditable(EditFlag);
        m_model->appendRow({id, enabled, group});
    }
    m_loading = false;
    // This runs at every reload; the unique connection keeps the slot from being called several
    // times per move.
    connect(ui->dgDB->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmCardGroup::dsDBDataChange,
            Qt::UniqueConnection);
    // The list may have become shorter: row 5 of a three-row list becomes row 2.
    if (m_model->rowCount() > 0)
        ui->dgDB->setCurrentIndex(m_model->index(qBound(0, row, m_model->rowCount() - 1), EditFlag ? ColGroup : ColID));
    // Called directly as well, since an empty list may bring no change of the current row and the
    // fields would stay unset.
    dsDBDataChange();
}

void TfrmCardGroup::dsDBDataChange() {
    const QModelIndex i = ui->dgDB->currentIndex();
    QString name;
    // Without frmSysLib the default query has no database, so exec() fails and the name is shown
    // empty.
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    if (i.isValid()) {
        const int id = m_model->index(i.row(), ColID).data().toInt();
        ui->edID->setText(QString::number(id));
        q.prepare(QStringLiteral("SELECT ControllerName FROM ControllerUnit WHERE ControllerID = :id"));
        q.bindValue(QStringLiteral(":id"), id);
    } else {
        ui->edID->clear();
        q.prepare(QStringLiteral("SELECT ControllerName FROM ControllerUnit"));
    }
    if (q.exec() && q.next())
        name = q.value(0).toString().trimmed();
    ui->edName->setText(name);
}

// Stores both values of the row whichever cell changed; text that is not a number counts as 0. On
// failure the reload puts the stored values back. It also deletes the item, so item must not be
// used after it.
void TfrmCardGroup::itemChanged(QStandardItem* item) {
    if (m_loading)
        return;
    const int row = item->row();
    const int id = m_model->item(row, ColID)->text().toInt();
    QString error;
    if (!CardGroups::setRow(CardNo, id, m_model->item(row, ColEnabled)->text().toInt(),
                            m_model->item(row, ColGroup)->text().toInt(), &error)) {
        PlayErrorSound();
        m_lastError = error;
        openList(row);
    }
}

// Works outside edit mode too, as it asks for the edit right and not for EditFlag.
void TfrmCardGroup::dgDBCellClick(const QModelIndex& index) {
    if (!index.isValid() || index.column() != ColEnabled || m_model->rowCount() == 0 || !(CurrentUserRight & 2))
        return;
    const int row = index.row();
    QString error;
    if (!CardGroups::toggleEnabled(CardNo, m_model->index(row, ColID).data().toInt(), &error))
        PlayErrorSound();
    // Reloaded after success and failure alike, so the mark shows what is stored.
    openList(row);
}

// Moving the current index away makes the view commit and close an open editor, which stores the
// value through itemChanged. If that write fails the list is reloaded, so the row is checked again
// before the cursor returns.
void TfrmCardGroup::commitEdit() {
    const QModelIndex current = ui->dgDB->currentIndex();
    ui->dgDB->setCurrentIndex(QModelIndex());
    if (current.isValid() && current.row() < m_model->rowCount())
        ui->dgDB->setCurrentIndex(current);
}

void TfrmCardGroup::btnEditClick() {
    ui->pnCtl->setEnabled(false);
    ui->pnDB->setEnabled(false);
    const int row = ui->dgDB->currentIndex().isValid() ? ui->dgDB->currentIndex().row() : 0;
    if (!EditFlag) {
        LogUserEdit(QStringLiteral("CardHolder"));
        PaintControl(ui->dgDB, EditColor);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectItems);
        ui->dgDB->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
        EditFlag = 1;
        openList(row);
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Must come before clampRows, so that a value still in the editor is stored and covered by
        // it.
        commitEdit();
        QString error;
        if (!CardGroups::clampRows(CardNo, &error))
            m_lastError = error;
        PaintControl(ui->dgDB, ViewColor);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
        ui->dgDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Cleared before openList, which would otherwise build editable items again.
        EditFlag = 0;
        AddingFlag = 0;
        openList(row);
        QApplication::restoreOverrideCursor();
    }
    ui->pnCtl->setEnabled(true);
    ui->pnDB->setEnabled(true);
    PlayClickSound();
}

// Accepting, rejecting and closing the window all end here, so an open editor is committed on each
// of these ways out.
void TfrmCardGroup::done(int r) {
    commitEdit(); // a typed value is kept as typed
    Delay(100);
    PlayCloseSound();
    QDialog::done(r);
}
