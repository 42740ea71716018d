/*
 * Lets the operator edit the emergency groups, one at a time, and tick the doors that belong to
 * the shown one. SelectGroup is the centre: it saves the group on screen, loads the one in
 * ShownGroup into m_shown and refills the fields and the door list. m_shown holds the values last
 * loaded or saved, and SaveShownGroup compares the fields with it to find changes. Changes are
 * stored at once, but only in edit mode. m_filling is set while code fills the controls, so that
 * their signals are not taken for the operator's input.
 */
#include "ui_EmergencyGroup.h"

#include "console/EmergencyGroup.h"

#include "common/FileDialogs.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/AlarmTypes.h"
#include "platform/WaveFile.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

TfrmEmergencyGroup* frmEmergencyGroup = nullptr;

Q_DECLARE_LOGGING_CATEGORY(lcApp)

QString (*TfrmEmergencyGroup::ChooseWaveFile)(QWidget*, const QString&) = [](QWidget* parent, const QString& current) {
    // With no current file the chooser starts in the program folder.
    return FileDialogs::OpenFileName(parent, current.isEmpty() ? ProgramFolder : current,
                                        QStringLiteral("Wave files(*.WAV *.wav)"));
};

namespace {
constexpr int KeyRole = Qt::UserRole; // (MapNo, ControllerNo) of a listed door

// The group panels are labels: a click chooses the group.
class GroupPanelClick : public QObject {
public:
    // The panel becomes the parent and deletes the filter with itself, so the creator need not
    // keep the pointer.
    GroupPanelClick(QWidget* panel, std::function<void()> onClick) : QObject(panel), m_onClick(std::move(onClick)) {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_onClick();
            // The left release ends here and does not reach the label; other events pass through.
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};
} // namespace

TfrmEmergencyGroup::TfrmEmergencyGroup(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmEmergencyGroup) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The position gives the group number: group 3 is panels[2]. The array needs at least
    // EmergencyFlag::Groups entries, or the loop below would read past its end.
    QLabel* const panels[] = {ui->pnG1, ui->pnG2, ui->pnG3, ui->pnG4, ui->pnG5,
                              ui->pnG6, ui->pnG7, ui->pnG8, ui->pnG9, ui->pnG10};
    for (int n = 1; n <= EmergencyFlag::Groups; ++n)
        new GroupPanelClick(panels[n - 1], [this, n] { pnGClick(n); });
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnEditClick);
    connect(ui->btnOpenFile, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnOpenSoundClick);
    connect(ui->btnCloseFile, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnCloseSoundClick);
    connect(ui->btnOpenTest, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnOpenTestClick);
    connect(ui->btnCloseTest, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnCloseTestClick);
    connect(ui->btnSelect, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnSelectClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnCancelClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmEmergencyGroup::btnCloseClick);
    // itemChanged also comes when code sets a tick, so those made while the list is being filled
    // are ignored.
    connect(ui->lstSelect, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling)
            lstSelectClickCheck(ui->lstSelect->row(item));
    });
    // A changed field is stored when the operator leaves it, as well as on the group switch.
    connect(ui->edName, &QLineEdit::editingFinished, this, [this] { SaveShownGroup(); });
    connect(ui->edOpenSound, &QLineEdit::editingFinished, this, [this] { SaveShownGroup(); });
    connect(ui->edCloseSound, &QLineEdit::editingFinished, this, [this] { SaveShownGroup(); });
    // activated comes only from a choice by the operator, unlike currentIndexChanged, so showing a
    // group does not start a save.
    connect(ui->cmbOpenController, qOverload<int>(&QComboBox::activated), this, [this](int) { SaveShownGroup(); });
    connect(ui->cmbCloseController, qOverload<int>(&QComboBox::activated), this, [this](int) { SaveShownGroup(); });
    FormCreate();
}

TfrmEmergencyGroup::~TfrmEmergencyGroup() { delete ui; }

void TfrmEmergencyGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get more than one show event in its life. Running FormShow again would throw
    // the operator back to group 1.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// accept and reject both end here, so the closing sound is played whichever way the dialog is
// closed.
void TfrmEmergencyGroup::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TfrmEmergencyGroup::warn(const QString& key, const QString& detail) { WarnMessage(this, key, detail); }

void TfrmEmergencyGroup::FormCreate() {
    CurrentUserRight = CheckUserRight(QStringLiteral("EmergencyGroup"));
    // Bit 2 of the right allows editing: a right of 3 enables the button, a right of 1 does not.
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    QList<AlarmTypes::Row> types;
    QString error;
    if (!AlarmTypes::Load(&types, &error)) {
        qCWarning(lcApp) << "alarm types:" << error;
        // The constructor is still running here, so the message waits for the event loop. The
        // error is captured by copy because the local is gone by then, and with this as context
        // the call is dropped if the dialog is deleted first.
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    // The type's number goes in as item data; showGroupFields finds the entry by it and
    // SaveShownGroup reads it back.
    for (QComboBox* box : {ui->cmbOpenController, ui->cmbCloseController})
        for (const AlarmTypes::Row& t : std::as_const(types))
            box->addItem(t.name, t.no);
}

void TfrmEmergencyGroup::FormShow() {
    for (QWidget* w : {static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->cmbOpenController),
                       static_cast<QWidget*>(ui->cmbCloseController), static_cast<QWidget*>(ui->edOpenSound),
                       static_cast<QWidget*>(ui->edCloseSound), static_cast<QWidget*>(ui->lstSelect)})
        PaintControl(w, ViewColor);
    EditLogged = 0;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ShownGroup = 1;
    SelectGroup();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmEmergencyGroup::pnGClick(int groupNo) {
    // ShownGroup already names the new group when SelectGroup saves the old one. That works
    // because the save starts from m_shown and not from ShownGroup.
    ShownGroup = groupNo;
    SelectGroup();
}

void TfrmEmergencyGroup::showGroupFields() {
    m_filling = true;
    ui->edName->setText(m_shown.name);
    ui->edOpenSound->setText(m_shown.openSound);
    ui->edCloseSound->setText(m_shown.closeSound);
    // findData gives -1 for a type that is not in the list, which leaves the box without a choice.
    ui->cmbOpenController->setCurrentIndex(ui->cmbOpenController->findData(m_shown.openAlarmTypeNo));
    ui->cmbCloseController->setCurrentIndex(ui->cmbCloseController->findData(m_shown.closeAlarmTypeNo));
    m_filling = false;
}

// True also means there was nothing to save. Without m_loaded, the blank fields of a group that
// could not be read might be stored.
bool TfrmEmergencyGroup::SaveShownGroup() {
    if (!EditMode || !m_loaded || m_filling)
        return true;
    // Starting from a copy keeps whatever the group holds beyond these five fields.
    EmergencyGroups::Group changed = m_shown;
    changed.name = ui->edName->text().trimmed();
    changed.openSound = ui->edOpenSound->text().trimmed();
    changed.closeSound = ui->edCloseSound->text().trimmed();
    // A box without a choice keeps the stored number: if type 7 is no longer listed, the box is
    // blank and 7 stays in the group.
    if (ui->cmbOpenController->currentIndex() >= 0)
        changed.openAlarmTypeNo = ui->cmbOpenController->currentData().toInt();
    if (ui->cmbCloseController->currentIndex() >= 0)
        changed.closeAlarmTypeNo = ui->cmbCloseController->currentData().toInt();
    if (changed.name == m_shown.name && changed.openSound == m_shown.openSound &&
        changed.closeSound == m_shown.closeSound && changed.openAlarmTypeNo == m_shown.openAlarmTypeNo &&
        changed.closeAlarmTypeNo == m_shown.closeAlarmTypeNo)
        return true;
    QString error;
    switch (EmergencyGroups::SaveGroup(changed, &error)) {
    case EmergencyGroups::Saved::Ok:
        // m_shown follows only after a successful save, so the next comparison is again with
        // stored values.
        m_shown = changed;
        return true;
    case EmergencyGroups::Saved::NameTooLong:
        warn(QStringLiteral("TextTooLong"), QString::number(EmergencyGroups::NameWidth));
        break;
    case EmergencyGroups::Saved::SoundTooLong:
        warn(QStringLiteral("TextTooLong"), QString::number(EmergencyGroups::SoundWidth));
        break;
    case EmergencyGroups::Saved::Failed:
        warn(QStringLiteral("RecordNotSaved"), error);
        break;
    }
    // This also drops the refused input, so the next save does not send it again.
    showGroupFields(); // what is stored
    return false;
}

void TfrmEmergencyGroup::SelectGroup() {
    // Must come before the load, which overwrites m_shown. The result is not used: a refused
    // change has been reported and undone, and the switch goes ahead.
    SaveShownGroup();
    QLabel* const panels[] = {ui->pnG1, ui->pnG2, ui->pnG3, ui->pnG4, ui->pnG5,
                              ui->pnG6, ui->pnG7, ui->pnG8, ui->pnG9, ui->pnG10};
    for (QLabel* p : panels)
        p->setFrameShadow(QFrame::Raised);
    QString error;
    m_loaded = EmergencyGroups::LoadGroup(ShownGroup, &m_shown, &error);
    if (!m_loaded) {
        // Clears what the previous group left, so that its values do not appear under the new
        // number.
        m_shown = EmergencyGroups::Group();
        if (!error.isEmpty())
            warn(QStringLiteral("DatabaseReadError"), error);
    }
    showGroupFields();
    panels[ShownGroup - 1]->setFrameShadow(QFrame::Sunken);
    LoadDoorList();
}

// Ticks depend on ShownGroup, so the list is rebuilt at each group switch, and also after a failed
// write to show the stored state again.
void TfrmEmergencyGroup::LoadDoorList() {
    m_filling = true;
    ui->lstSelect->clear();
    ui->lstSelectKey->clear();
    QList<EmergencyGroups::Door> doors;
    QString error;
    if (!EmergencyGroups::LoadDoors(EmergencyGroups::Order::ByPlan, &doors, &error))
        qCWarning(lcApp) << "emergency doors:" << error;
    for (const EmergencyGroups::Door& d : std::as_const(doors)) {
        // Plan 2, controller 15 and the name "Main Door" give "2-15:MainDoor", as the spaces are
        // taken out of the whole text.
        QString text = QStringLiteral("%1-%2:%3").arg(d.mapNo).arg(d.controllerNo).arg(d.name);
        text.remove(u' ');
        auto* item = new QListWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(EmergencyFlag::IsMember(d.flag, ShownGroup) ? Qt::Checked : Qt::Unchecked);
        // The door's key travels in a QPoint: x is the plan number, y the controller number.
        // SetMembership is called with them in that order.
        item->setData(KeyRole, QPoint(d.mapNo, d.controllerNo));
        ui->lstSelect->addItem(item);
        // Row for row this list matches lstSelect, so both must be cleared and filled together.
        ui->lstSelectKey->addItem(QStringLiteral("MapNo=%1 AND ControllerNo=%2").arg(d.mapNo).arg(d.controllerNo));
    }
    m_filling = false;
    if (!error.isEmpty())
        warn(QStringLiteral("DatabaseReadError"), error);
}

void TfrmEmergencyGroup::btnEditClick() {
    // Only the first press after the dialog is shown is logged, not each switch of the mode.
    if (!EditLogged) {
        LogUserEdit(QStringLiteral("EmergencyGroup"));
        EditLogged = 1;
    }
    const bool entering = !EditMode;
    // The save has to run while EditMode is still true, because SaveShownGroup does nothing
    // outside it.
    if (!entering)
        SaveShownGroup();
    EditMode = entering;
    ui->btnSelect->setEnabled(entering);
    ui->btnCancel->setEnabled(entering);
    for (QWidget* w : {static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->cmbOpenController),
                       static_cast<QWidget*>(ui->cmbCloseController), static_cast<QWidget*>(ui->edOpenSound),
                       static_cast<QWidget*>(ui->edCloseSound), static_cast<QWidget*>(ui->lstSelect)})
        PaintControl(w, entering ? EditColor : ViewColor);
    for (QLineEdit* e : {ui->edName, ui->edOpenSound, ui->edCloseSound})
        e->setReadOnly(!entering);
    ui->cmbOpenController->setEnabled(entering);
    ui->cmbCloseController->setEnabled(entering);
    ui->lstSelect->setEnabled(entering);
    // Reads the group again, so view mode shows what is stored. The save inside SelectGroup has no
    // effect now, as EditMode is already false.
    if (!entering)
        SelectGroup();
    PlayClickSound();
}

void TfrmEmergencyGroup::chooseSound(bool open) {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    QLineEdit* edit = open ? ui->edOpenSound : ui->edCloseSound;
    // An empty field is passed on as empty rather than as a path, so the chooser can fall back to
    // its own starting folder.
    const QString file = ChooseWaveFile(this, edit->text().isEmpty() ? QString() : ProgramSoundFile(edit->text()));
    if (file.isEmpty())
        return;
    QString why;
    if (!CheckWaveFile(file, &why)) {
        qCWarning(lcApp) << "emergency sound:" << why;
        warn(QStringLiteral("SoundFileError"), file);
        return;
    }
    edit->setText(file);
    // setText does not emit editingFinished, so the new file has to be saved from here.
    SaveShownGroup();
}

void TfrmEmergencyGroup::btnOpenSoundClick() { chooseSound(true); }
void TfrmEmergencyGroup::btnCloseSoundClick() { chooseSound(false); }

void TfrmEmergencyGroup::playTest(const QString& sound) {
    // Four characters are no more than an extension: ".wav" is ignored, while "a.wav" goes on to
    // the check.
    if (sound.trimmed().size() <= 4)
        return;
    QString why;
    if (!CheckWaveFile(ProgramSoundFile(sound), &why)) {
        qCWarning(lcApp) << "emergency sound:" << why;
        warn(QStringLiteral("SoundFileError"), ProgramSoundFile(sound));
        return;
    }
    PlaySoundFile(ProgramSoundFile(sound));
}

// The tests play the text now in the field and work outside edit mode too.
void TfrmEmergencyGroup::btnOpenTestClick() { playTest(ui->edOpenSound->text()); }
void TfrmEmergencyGroup::btnCloseTestClick() { playTest(ui->edCloseSound->text()); }

// A tick is stored as soon as it is made. When that fails, reloading the list puts the tick back
// to the stored state.
void TfrmEmergencyGroup::lstSelectClickCheck(int index) {
    QListWidgetItem* item = ui->lstSelect->item(index);
    if (!item || !EditMode)
        return;
    const QPoint key = item->data(KeyRole).toPoint();
    QString error;
    if (!EmergencyGroups::SetMembership(key.x(), key.y(), ShownGroup, item->checkState() == Qt::Checked, &error)) {
        warn(QStringLiteral("RecordNotSaved"), error);
        LoadDoorList(); // what is stored
    }
}

void TfrmEmergencyGroup::setAll(bool member) {
    if (!EditMode || ui->lstSelect->count() == 0) {
        PlayErrorSound();
        return;
    }
    QString error;
    // Without this each setCheckState would also run lstSelectClickCheck and store the same door
    // twice.
    m_filling = true;
    for (int i = 0; i < ui->lstSelect->count(); ++i) {
        QListWidgetItem* item = ui->lstSelect->item(i);
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
        const QPoint key = item->data(KeyRole).toPoint();
        // The loop ends at the first failure, and the doors before it are not put back: a failure
        // at the fourth door leaves three already set. The reload below then shows the mixed
        // result.
        if (!EmergencyGroups::SetMembership(key.x(), key.y(), ShownGroup, member, &error))
            break;
    }
    m_filling = false;
    if (!error.isEmpty()) {
        warn(QStringLiteral("RecordNotSaved"), error);
        LoadDoorList();
    }
}

void TfrmEmergencyGroup::btnSelectClick() { setAll(true); }
void TfrmEmergencyGroup::btnCancelClick() { setAll(false); }

void TfrmEmergencyGroup::btnCloseClick() {
    // The result is not used, so the dialog closes even when the save was refused and reported.
    SaveShownGroup();
    accept();
}

void TfrmEmergencyGroup::FormClose() { PlayCloseSound(); }
