#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QSqlQueryModel;
class SqlDialect;

namespace Ui {
class TNewestEvents;
}

// The newest recorded events of one class (alarms 40-49, door events 30-39), newest first, at
// most DisplayNumber rows.
class TNewestEvents : public QDialog {
    Q_OBJECT
public:
    ~TNewestEvents() override;

    Ui::TNewestEvents* ui;
    QSqlQueryModel* adoShow = nullptr;

    // Reloads the list; false with the database's error (the window then stays empty).
    bool Refresh(QString* error = nullptr);

    // The query of the window: codes from low up to but not including high.
    static QString Sql(const SqlDialect& dialect, int rows, int low, int high);

protected:
    TNewestEvents(const QString& formName, const QString& caption, int low, uint8_t* openFlag, const QColor& colour,
                  QWidget* owner);
    void hideEvent(QHideEvent* event) override;

private:
    int m_low;
    uint8_t* m_openFlag;
    bool m_errorShowing = false;
};

class TfrmAlarmDataShow : public TNewestEvents {
    Q_OBJECT
public:
    explicit TfrmAlarmDataShow(QWidget* owner = nullptr);
    void RefreshAlarmList();
    // A new alarm: the list reloaded and the window in front and active, also when it was open
    // behind another window.
    void ShowNewAlarm();

protected:
    void showEvent(QShowEvent* event) override;
};

class TfrmDoorDataShow : public TNewestEvents {
    Q_OBJECT
public:
    explicit TfrmDoorDataShow(QWidget* owner = nullptr);
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfrmAlarmDataShow* frmAlarmDataShow;
extern TfrmDoorDataShow* frmDoorDataShow;
