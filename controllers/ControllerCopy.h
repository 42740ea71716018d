#pragma once

#include "controllers/SettingsCopy.h"

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmControllerCopy;
}
class QLineEdit;
class QWidget;

// Copies one controller's parameter set and/or time-zone groups, in the database, onto every
// other controller of a range. The controllers are counted in ControllerID order; nothing is sent
// to a controller (the operator downloads afterwards).
class TfrmControllerCopy : public QDialog {
    Q_OBJECT
public:
    explicit TfrmControllerCopy(QWidget* owner = nullptr);
    ~TfrmControllerCopy() override;

    Ui::TfrmControllerCopy* ui;
    uint8_t CurrentRight = 0;

    void FormCreate();
    void FormShow();
    void btnStartClick();
    void btnCloseClick();

    // The 0-based positions of the source, range start and range end (record number - 1).
    int sourcePosition() const { return m_source.position; }
    int startPosition() const { return m_start.position; }
    int endPosition() const { return m_end.position; }
    void setPositions(int source, int start, int end);
    bool running() const { return m_running; }
    const SettingsCopy::Result& lastResult() const { return m_result; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    // One of the three places in the controller list, with its navigator and its two boxes.
    struct Cursor {
        int position = -1;
        QLineEdit* edID = nullptr;
        QLineEdit* edName = nullptr;
    };
    void connectNavigator(QWidget* navigator, Cursor* cursor);
    void moveTo(Cursor* cursor, int position);
    void setControlsEnabled(bool on);
    void showResult();

    QList<CopyController> m_controllers;
    QString m_loadError;
    Cursor m_source;
    Cursor m_start;
    Cursor m_end;
    SettingsCopy::Result m_result;
    bool m_shown = false;
    bool m_running = false;
};

extern TfrmControllerCopy* frmControllerCopy;
