#pragma once

#include "console/EmergencyGroups.h"

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmEmergencyGroup;
}
class QListWidgetItem;

// The ten emergency groups: name, the computer's alarm sound and the controllers' alarm type
// for opening and for closing, and which doors belong to each group.
class TfrmEmergencyGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEmergencyGroup(QWidget* owner = nullptr);
    ~TfrmEmergencyGroup() override;

    Ui::TfrmEmergencyGroup* ui;
    int ShownGroup = 1;
    uint8_t EditLogged = 0;
    bool EditMode = false;

    void FormCreate();
    void FormShow();
    void FormClose();
    void pnGClick(int groupNo); // pnG1Click .. pnG10Click
    void btnEditClick();
    void btnOpenSoundClick();
    void btnCloseSoundClick();
    void btnOpenTestClick();
    void btnCloseTestClick();
    void lstSelectClickCheck(int index);
    void btnSelectClick();
    void btnCancelClick();
    void btnCloseClick();

    // Picks the wave file of the sound buttons; tests put in their own.
    static QString (*ChooseWaveFile)(QWidget* parent, const QString& current);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void SelectGroup();
    void LoadDoorList();
    // Stores the shown group's fields when they were changed; false (and a message) on a refusal.
    bool SaveShownGroup();
    void showGroupFields();
    void setAll(bool member);
    void playTest(const QString& sound);
    void chooseSound(bool open);
    void warn(const QString& key, const QString& detail = QString());

    EmergencyGroups::Group m_shown;
    bool m_loaded = false;
    bool m_filling = false;
    bool m_shownOnce = false;
};

extern TfrmEmergencyGroup* frmEmergencyGroup;
