/*
 * Shows the sections and keys of a chosen language file and writes a changed caption and hint back
 * to it. The choices run as a chain: openFile fills the section lists, a section fills the key
 * list, and a key fills the two edit fields. m_section and m_key remember where that chain ended,
 * and btnSaveClick writes to exactly that place. The list signals drive the chain, so they are
 * blocked wherever a list is refilled or sorted.
 */
#include "ui_LanguageEdit.h"

#include "common/LanguageEdit.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

TfrmLanguageEdit* frmLanguageEdit = nullptr;

namespace {
// The visible item shows the section's title, so its real name travels with it under this role.
constexpr int SectionNameRole = Qt::UserRole;

// The text a field showed before the operator's latest edit.
constexpr char ShownText[] = "shownText";

// Both have to be set together: keepNoComma finds what an edit put in by comparing the field with
// this property. A stale property would make stored commas look newly typed.
void showText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setProperty(ShownText, text);
}

// Typed or pasted: a comma put into the field becomes a full stop at once, the cursor kept in
// place; a comma the stored value already held stays.
void keepNoComma(QLineEdit* edit) {
    const QString text = edit->text();
    // With "Save" shown before and "Sa,ve" now, "Sa" and "ve" are common to both, so only the
    // comma between them is changed and the result is "Sa.ve".
    const QString clean = LanguageEditFile::editedText(edit->property(ShownText).toString(), text);
    if (clean != text) {
        const int cursor = edit->cursorPosition();
        // setText moves the cursor to the end, so its position is put back. Characters are
        // replaced one for one, so the old position still fits. setText does not emit textEdited,
        // so this does not call itself again.
        edit->setText(clean);
        edit->setCursorPosition(cursor);
    }
    edit->setProperty(ShownText, clean);
}
} // namespace

TfrmLanguageEdit::TfrmLanguageEdit(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmLanguageEdit) {
    ui->setupUi(this);
    connect(ui->cmbFiles, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbFilesCloseUp(); });
    // The row signal also comes when the arrow keys move the selection, not just on a mouse click.
    connect(ui->lstSection, &QListWidget::currentRowChanged, this, [this](int) { lstSectionClick(); });
    connect(ui->lstDetail, &QListWidget::currentRowChanged, this, [this](int) { lstDetailClick(); });
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmLanguageEdit::btnEditClick);
    connect(ui->btnSave, &QPushButton::clicked, this, &TfrmLanguageEdit::btnSaveClick);
    connect(ui->btnSortSection, &QPushButton::clicked, this, &TfrmLanguageEdit::btnSortSectionClick);
    connect(ui->btnSortDetail, &QPushButton::clicked, this, &TfrmLanguageEdit::btnSortDetailClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->edCaption, &QLineEdit::textEdited, this, [this] { keepNoComma(ui->edCaption); });
    connect(ui->edHint, &QLineEdit::textEdited, this, [this] { keepNoComma(ui->edHint); });
    FormCreate();
}

TfrmLanguageEdit::~TfrmLanguageEdit() { delete ui; }

void TfrmLanguageEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window can be hidden and shown again; the file list and the current choice are then
    // kept.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// Accepting, rejecting and closing by the title bar all come through here, so the close work
// belongs in this place and not in the Close button's handler.
void TfrmLanguageEdit::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TfrmLanguageEdit::FormCreate() {
    CurrentUserRight = CheckUserRight(QStringLiteral("LanguageEdit"));
    // Bit value 2 of the right allows changes. Without it the button that unlocks the fields stays
    // disabled.
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    EditLogged = 0;
}

void TfrmLanguageEdit::setEditColours(uint32_t colour) {
    for (QWidget* w : {static_cast<QWidget*>(ui->lstSection), static_cast<QWidget*>(ui->lstDetail),
                       static_cast<QWidget*>(ui->edCaption), static_cast<QWidget*>(ui->edHint)})
        PaintControl(w, colour);
}

void TfrmLanguageEdit::showMessage(const QString& key, const QString& arg) {
    PlayErrorSound();
    QString text = GetMessageText(key, CommonLanguageFile);
    // The argument replaces "%1" when the message has one; otherwise it is added after a space, so
    // a translation that lacks the mark still shows the file or reason.
    if (!arg.isEmpty())
        text = text.contains(QStringLiteral("%1")) ? text.arg(arg) : text + u' ' + arg;
    QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile), text);
}

void TfrmLanguageEdit::FormShow() {
    setEditColours(ViewColor);
    PaintControl(ui->cmbFiles, ViewColor);
    // The shared language engine is open just for the translation. The order is fixed:
    // TranslateForm does nothing unless OpenLanguage came first.
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ui->cmbFiles->clear();
    const QDir folder(LanguageFolder);
    const QStringList names =
        folder.entryList({QStringLiteral("*.TXT")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names)
        ui->cmbFiles->addItem(LanguageFolder + name);
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
    if (ui->cmbFiles->count() == 0) {
        // No file has been opened at this point, so this empties the lists.
        LoadSections();
        showMessage(QStringLiteral("LanguageEditNoFile"), LanguageFolder);
        return;
    }
    ui->cmbFiles->setCurrentIndex(0);
    // The combo box's activated signal comes only from the operator's choice, so the first file
    // has to be opened by hand.
    openFile(ui->cmbFiles->currentText());
}

void TfrmLanguageEdit::cmbFilesCloseUp() {
    // Picking the current file again does nothing, which keeps the chosen section, the key and any
    // unsaved text. The path is remembered even when opening failed, so picking that entry again
    // does not retry it.
    if (ui->cmbFiles->currentIndex() >= 0 && ui->cmbFiles->currentText() != m_file.path())
        openFile(ui->cmbFiles->currentText());
}

void TfrmLanguageEdit::openFile(const QString& path) {
    QString error;
    const bool opened = m_file.open(path, &error);
    // Runs after a failed open too: the file object is then empty, and the lists must not go on
    // showing the previous file. The message follows once the lists are right.
    LoadSections();
    if (!opened)
        showMessage(m_file.tooLarge() ? QStringLiteral("FileTooLarge") : QStringLiteral("LanguageEditCannotOpen"), error);
    else if (m_file.foreignEncoding())
        showMessage(QStringLiteral("LanguageEditEncoding"), path);
}

void TfrmLanguageEdit::LoadSections() {
    ui->lstSelect->clear();
    // Without the block, clearing and filling the list could run lstSectionClick on a half-built
    // list.
    ui->lstSection->blockSignals(true);
    ui->lstSection->clear();
    const QStringList sections = m_file.sections();
    for (const QString& section : sections) {
        ui->lstSelect->addItem(section);
        QString title = m_file.title(section);
        // Only a missing Title key gets the substitute text; a key that is there but empty shows
        // an empty line.
        if (!m_file.keys(section).contains(QStringLiteral("Title"), Qt::CaseInsensitive))
            title = QStringLiteral("No Title");
        auto* item = new QListWidgetItem(title);
        item->setData(SectionNameRole, section);
        ui->lstSection->addItem(item);
    }
    // Once the operator has sorted, the order also holds for files opened later.
    if (m_sortSections)
        ui->lstSection->sortItems();
    ui->lstSection->blockSignals(false);
    if (ui->lstSection->count() > 0) {
        ui->lstSection->setCurrentRow(0);
        // setCurrentRow signals only when the row changes, so the direct call makes sure that the
        // keys are loaded.
        lstSectionClick();
    } else {
        ui->lstDetail->clear();
        // With an empty section or key, a save answers NoKey and writes nothing.
        m_section.clear();
        m_key.clear();
    }
}

void TfrmLanguageEdit::lstSectionClick() {
    // The title list may be sorted: the hidden name list is found by the item's own section.
    const QListWidgetItem* item = ui->lstSection->currentItem();
    const QString section = item ? item->data(SectionNameRole).toString() : QString();
    const QList<QListWidgetItem*> names = ui->lstSelect->findItems(section, Qt::MatchExactly);
    ui->lstSelect->setCurrentItem(names.isEmpty() ? nullptr : names.first());
    lstSelectClick();
}

void TfrmLanguageEdit::lstSelectClick() {
    const QListWidgetItem* item = ui->lstSelect->currentItem();
    m_section = item ? item->text() : QString();
    ui->lstDetail->blockSignals(true);
    ui->lstDetail->clear();
    // Cleared before the fill, so a section without keys does not keep the key of the previous
    // section.
    m_key.clear();
    ui->lstDetail->addItems(m_file.keys(m_section));
    if (m_sortKeys)
        ui->lstDetail->sortItems();
    ui->lstDetail->blockSignals(false);
    if (ui->lstDetail->count() > 0) {
        ui->lstDetail->setCurrentRow(0);
        lstDetailClick();
    }
}

void TfrmLanguageEdit::lstDetailClick() {
    const QListWidgetItem* item = ui->lstDetail->currentItem();
    if (!item)
        return;
    m_key = item->text();
    const LanguageEditFile::Split split = LanguageEditFile::splitValue(m_file.value(m_section, m_key));
    showText(ui->edCaption, split.caption);
    showText(ui->edHint, split.hint);
    ui->edHint->setVisible(split.hasHint);
    ui->lblHint->setVisible(split.hasHint);
    // Remembers whether the stored value had a comma, so that a save keeps its form: "Open," has
    // an empty hint but keeps its comma, and "Open" gets none.
    HasHint = split.hasHint ? 1 : 0;
}

void TfrmLanguageEdit::btnEditClick() {
    // The log gets one entry for the life of the window, however often the operator switches
    // editing on and off.
    if (!EditLogged) {
        LogUserEdit(QStringLiteral("LanguageEdit"));
        EditLogged = 1;
    }
    // The caption field's read-only state is itself the record of the mode, so colours, save
    // button and both fields have to change together here.
    const bool entering = ui->edCaption->isReadOnly();
    setEditColours(entering ? EditColor : ViewColor);
    ui->btnSave->setEnabled(entering);
    ui->edCaption->setReadOnly(!entering);
    ui->edHint->setReadOnly(!entering);
    PlayClickSound();
}

void TfrmLanguageEdit::btnSaveClick() {
    QString error;
    // Writes to the file at once. The window stays in edit mode whatever the result, so after a
    // refusal the text can be corrected and saved again.
    switch (m_file.save(m_section, m_key, ui->edCaption->text(), ui->edHint->text(), HasHint != 0, &error)) {
    case LanguageEditFile::Saved::Ok:
        PlayOkSound();
        break;
    case LanguageEditFile::Saved::NoKey:
        showMessage(QStringLiteral("LanguageEditNoKey"));
        break;
    case LanguageEditFile::Saved::NotEncodable:
        showMessage(QStringLiteral("LanguageEditNotEncodable"));
        break;
    case LanguageEditFile::Saved::WriteFailed:
        showMessage(QStringLiteral("LanguageEditNotSaved"), error);
        break;
    }
}

void TfrmLanguageEdit::btnSortSectionClick() {
    m_sortSections = true;
    const QString section = m_section;
    // Sorting moves the current row. With signals on, that would reload the fields from the file
    // and lose unsaved text.
    ui->lstSection->blockSignals(true);
    ui->lstSection->sortItems();
    // The row is found by section name because titles can repeat: several sections may show "No
    // Title".
    for (int i = 0; i < ui->lstSection->count(); ++i)
        if (ui->lstSection->item(i)->data(SectionNameRole).toString() == section)
            ui->lstSection->setCurrentRow(i);
    ui->lstSection->blockSignals(false);
}

void TfrmLanguageEdit::btnSortDetailClick() {
    m_sortKeys = true;
    const QString key = m_key;
    // Blocked for the same reason as in the section sort: lstDetailClick would overwrite text
    // being edited.
    ui->lstDetail->blockSignals(true);
    ui->lstDetail->sortItems();
    const QList<QListWidgetItem*> found = ui->lstDetail->findItems(key, Qt::MatchExactly);
    if (!found.isEmpty())
        ui->lstDetail->setCurrentItem(found.first());
    ui->lstDetail->blockSignals(false);
}

void TfrmLanguageEdit::FormClose() { PlayCloseSound(); }
