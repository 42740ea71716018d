/*
 * Runs the alarm type dialog: rows come from AlarmTypes::Load into a three-column grid, and in
 * edit mode a changed cell goes from the itemChanged signal through cellChanged to
 * AlarmTypes::Save. A refused change is parked in m_refusedKey and m_refusedDetail; tellRefusal
 * later reloads the grid and shows the message, from a zero timer or earlier when the edit button
 * or closing asks for it. m_filling keeps the grid's own loading from being taken for edits.
 * Pending text must be committed while EditMode is still true, or cellChanged ignores it.
 */
#include "ui_AlarmType.h"

#include "console/AlarmType.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/AlarmTypes.h"
#include "platform/WaveFile.h"

#include <QApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <utility>

TfrmAlarmType* frmAlarmType = nullptr;

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
enum Column { NoColumn = 0, NameColumn = 1, SoundColumn = 2 };
}

TfrmAlarmType::TfrmAlarmType(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmAlarmType) {
    ui->setupUi(this);
    ui->dgDB->setColumnCount(3);
    SetupRecordGrid(ui->dgDB);
    ui->dgDB->verticalHeader()->setDefaultSectionSize(22);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmAlarmType::btnEditClick);
    connect(ui->btnPlay, &QPushButton::clicked, this, &TfrmAlarmType::btnPlayClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before FormCreate loads the rows, so that first load already depends on m_filling
    // to stay silent.
    connect(ui->dgDB, &QTableWidget::itemChanged, this, &TfrmAlarmType::cellChanged);
    FormCreate();
}

TfrmAlarmType::~TfrmAlarmType() {
    // An editor still open commits as the window goes: nothing of the form is there to take it.
    disconnect(ui->dgDB, nullptr, this, nullptr);
    delete ui;
}

void TfrmAlarmType::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event. FormShow must run only for
    // the first, as it takes ViewOptions from the triggers the grid has at that moment.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// Accept, reject and the window's close button all end here, so FormClose can still commit an open
// editor before the dialog is hidden.
void TfrmAlarmType::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TfrmAlarmType::warn(const QString& key, const QString& detail) { WarnMessage(this, key, detail); }

void TfrmAlarmType::FormCreate() { LoadRows(); }

// A failed read leaves rows empty, so the grid is emptied as well before the message appears.
bool TfrmAlarmType::LoadRows() {
    QList<AlarmTypes::Row> rows;
    QString error;
    const bool ok = AlarmTypes::Load(&rows, &error);
    // Taken before the row count changes. With no current row (-1) it becomes 0, and after the
    // fill it is capped at the last row: 7 with five rows left selects 4.
    const int current = std::max(0, ui->dgDB->currentRow());
    // setItem raises itemChanged. When a reload happens in edit mode, cellChanged would otherwise
    // save rows being filled and reach for cells that do not exist yet.
    m_filling = true;
    ui->dgDB->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* no = new QTableWidgetItem(QString::number(rows[r].no));
        no->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled); // the key is never edited
        // cellChanged reads the key back from here as a number, independent of the text shown.
        no->setData(Qt::UserRole, rows[r].no);
        ui->dgDB->setItem(r, NoColumn, no);
        for (auto [column, text] : {std::pair{NameColumn, rows[r].name}, std::pair{SoundColumn, rows[r].sound}}) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
            ui->dgDB->setItem(r, column, item);
        }
    }
    m_filling = false;
    if (!rows.isEmpty())
        ui->dgDB->setCurrentCell(std::min(current, int(rows.size()) - 1), NameColumn);
    if (!ok) {
        qCWarning(lcApp) << "alarm types:" << error;
        warn(QStringLiteral("DatabaseReadError"), error);
    }
    return ok;
}

void TfrmAlarmType::FormShow() {
    CurrentUserRight = CheckUserRight(QStringLiteral("AlarmType"));
    // Bit 2 decides: a right of 3 enables editing, a right of 1 leaves the dialog view-only.
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    PaintControl(ui->dgDB, ViewColor);
    // Must be read before edit mode first widens the triggers; btnEditClick puts these back on
    // leaving.
    ViewOptions = ui->dgDB->editTriggers();
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    // The header texts are fetched while the language file is still open, so this stays ahead of
    // CloseLanguage.
    ui->dgDB->setHorizontalHeaderLabels({GetLanguageText(QStringLiteral("No")), GetLanguageText(QStringLiteral("Name")),
                                         GetLanguageText(QStringLiteral("Sound"))});
    CloseLanguage();
    ui->dgDB->setFocus();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmAlarmType::btnEditClick() {
    // A cell still being typed into is stored while edit mode holds, also when the button was
    // pressed by its shortcut and the editor kept the focus.
    if (EditMode) {
        CommitGridEdit(ui->dgDB);
        // Tells a refusal from the commit just made, ahead of its timer, while the grid is still
        // in edit mode. The timer then finds an empty key and does nothing.
        tellRefusal();
    }
    // Kept because changing the selection behaviour and reloading can move the current cell; it is
    // restored below if the row still exists.
    const int row = ui->dgDB->currentRow();
    EditMode = !EditMode;
    if (EditMode) {
        LogUserEdit(QStringLiteral("AlarmType"));
        PaintControl(ui->dgDB, EditColor);
        ui->dgDB->setEditTriggers(ViewOptions | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectItems);
    } else {
        PaintControl(ui->dgDB, ViewColor);
        ui->dgDB->setEditTriggers(ViewOptions);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Leaving edit mode shows the rows as the table holds them, for example with the outer
        // blanks of a typed name gone.
        LoadRows();
    }
    if (row >= 0 && row < ui->dgDB->rowCount())
        ui->dgDB->setCurrentCell(row, EditMode ? NameColumn : NoColumn);
    PlayClickSound();
}

// Stores the whole row, not just the changed cell, because Save writes name and sound together.
// Changes made by loading, outside edit mode or in the number column are ignored.
void TfrmAlarmType::cellChanged(QTableWidgetItem* item) {
    if (m_filling || !EditMode || item->column() == NoColumn)
        return;
    const int r = item->row();
    AlarmTypes::Row row;
    row.no = ui->dgDB->item(r, NoColumn)->data(Qt::UserRole).toInt();
    row.name = ui->dgDB->item(r, NameColumn)->text();
    row.sound = ui->dgDB->item(r, SoundColumn)->text();
    // The wave file is checked only when the sound cell itself changed, so a type whose file is
    // missing can still be renamed.
    if (item->column() == SoundColumn) {
        QString file, why;
        if (!AlarmTypes::SoundAcceptable(row.sound, &file, &why)) {
            qCWarning(lcApp) << "alarm sound refused:" << why;
            refuse(QStringLiteral("SoundFileError"), file);
            return;
        }
    }
    QString error;
    switch (AlarmTypes::Save(row, &error)) {
    case AlarmTypes::Saved::Ok:
        return;
    case AlarmTypes::Saved::NameTooLong:
        // The message detail is the column's limit, here 20, not the length that was typed.
        refuse(QStringLiteral("TextTooLong"), QString::number(AlarmTypes::NameWidth));
        break;
    case AlarmTypes::Saved::SoundTooLong:
        refuse(QStringLiteral("TextTooLong"), QString::number(AlarmTypes::SoundWidth));
        break;
    case AlarmTypes::Saved::Failed:
        refuse(QStringLiteral("RecordNotSaved"), error);
        break;
    }
}

// Several refusals before the event loop runs share one timer, and the last one is told. An empty
// m_refusedKey means nothing is queued, so key must not be empty.
void TfrmAlarmType::refuse(const QString& key, const QString& detail) {
    const bool queued = !m_refusedKey.isEmpty();
    m_refusedKey = key;
    m_refusedDetail = detail;
    if (!queued)
        QTimer::singleShot(0, this, &TfrmAlarmType::tellRefusal);
}

void TfrmAlarmType::tellRefusal() {
    if (m_refusedKey.isEmpty())
        return;
    // Both fields are emptied before the message box opens: it runs its own event loop, in which a
    // pending timer may call this method again.
    const QString key = std::exchange(m_refusedKey, QString());
    const QString detail = std::exchange(m_refusedDetail, QString());
    LoadRows(); // the grid shows what is stored
    warn(key, detail);
}

void TfrmAlarmType::btnPlayClick() {
    const int r = ui->dgDB->currentRow();
    const QTableWidgetItem* item = r >= 0 ? ui->dgDB->item(r, SoundColumn) : nullptr;
    const QString sound = item ? item->text().trimmed() : QString();
    // A name of up to four characters counts as no sound, so ".wav" alone does nothing while
    // "a.wav" goes on to the file check.
    if (!AlarmTypes::HasSound(sound))
        return;
    QString why;
    if (!CheckWaveFile(ProgramSoundFile(sound), &why)) {
        qCWarning(lcApp) << "alarm sound:" << why;
        warn(QStringLiteral("SoundFileError"), ProgramSoundFile(sound));
        return;
    }
    PlaySoundFile(ProgramSoundFile(sound));
}

void TfrmAlarmType::FormClose() {
    PlayCloseSound();
    if (EditMode) {
        CommitGridEdit(ui->dgDB); // the cell being edited is stored
        // Told directly, since the timer would fire only after the dialog had begun to close.
        tellRefusal();
    }
}
