#pragma once

#include "records/RecordFamily.h"

#include <QDialog>

class QDateEdit;
class QPushButton;
class RecordModel;

namespace Ui {
class TRecordDay;
class TRecordView;
class TfrmHolderInOutDay;
} // namespace Ui

// The record view of one log: a read-only grid over the selection its dialog has just opened,
// reading further rows as it scrolls, with Print and Close.
class TRecordView : public QDialog {
    Q_OBJECT
public:
    ~TRecordView() override;

    Ui::TRecordView* ui;
    RecordModel* model() const { return m_model; }
    Records::Member member() const { return m_member; }

    void FormShow();
    void btnPrintClick();
    void FormClose();

protected:
    TRecordView(Records::Member member, RecordModel* model, QWidget* owner);
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Records::Member m_member;
    RecordModel* m_model;
};

// The date-range dialog of one log: selects the chosen days' records, shows them in the log's
// record view or prints them.
class TRecordDay : public QDialog {
    Q_OBJECT
public:
    ~TRecordDay() override;

    Records::Member member() const { return m_member; }
    // The selection opened last (what the view shows and the report prints); null before.
    RecordModel* model() const { return m_model; }

    void FormShow();
    void btnViewClick();
    void btnPrintClick();
    void FormClose();

    // Selects the records of the chosen range anew. False when the range or a filter is refused
    // or the database fails; the message has been shown with the error sound and no earlier
    // selection is kept.
    bool OpenRecordQuery();

protected:
    TRecordDay(Records::Member member, QWidget* owner);
    // Called by the constructor of each kind with its controls.
    void bindControls(QDateEdit* start, QDateEdit* end, QPushButton* print, QPushButton* view, QPushButton* close);
    // The filter of the dialog; false with the message key (and shown text) of a refused entry.
    virtual bool readFilter(Records::HolderFilter* filter, QString* messageKey, QString* detail);
    // Lists and defaults filled when the dialog shows.
    virtual void fillLists() {}

    void showEvent(QShowEvent* event) override;
    void done(int r) override;

    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;

private:
    Records::Member m_member;
    RecordModel* m_model = nullptr;
    bool m_closing = false;
};

// The five logs without filters share one layout.
class TRecordPlainDay : public TRecordDay {
    Q_OBJECT
public:
    ~TRecordPlainDay() override;
    Ui::TRecordDay* ui;

protected:
    TRecordPlainDay(Records::Member member, QWidget* owner);
};

class TfrmHolderInOutDay : public TRecordDay {
    Q_OBJECT
public:
    explicit TfrmHolderInOutDay(QWidget* owner = nullptr);
    ~TfrmHolderInOutDay() override;
    Ui::TfrmHolderInOutDay* ui;

protected:
    bool readFilter(Records::HolderFilter* filter, QString* messageKey, QString* detail) override;
    void fillLists() override;
};

#define ORVALE_PLAIN_DAY(Name)                                                                                 \
    class Tfrm##Name##Day : public TRecordPlainDay {                                                                   \
    public:                                                                                                            \
        explicit Tfrm##Name##Day(QWidget* owner = nullptr) : TRecordPlainDay(Records::Member::Name, owner) {}        \
    };
ORVALE_PLAIN_DAY(DoorData)
ORVALE_PLAIN_DAY(AlarmData)
ORVALE_PLAIN_DAY(RemoteLog)
ORVALE_PLAIN_DAY(UserLog)
ORVALE_PLAIN_DAY(CommunicationError)
#undef ORVALE_PLAIN_DAY

#define ORVALE_RECORD_VIEW(Name)                                                                                       \
    class Tfrm##Name##View : public TRecordView {                                                                      \
    public:                                                                                                            \
        explicit Tfrm##Name##View(RecordModel* model, QWidget* owner = nullptr)                                        \
            : TRecordView(Records::Member::Name, model, owner) {}                                                      \
    };
ORVALE_RECORD_VIEW(HolderInOut)
ORVALE_RECORD_VIEW(DoorData)
ORVALE_RECORD_VIEW(AlarmData)
ORVALE_RECORD_VIEW(RemoteLog)
ORVALE_RECORD_VIEW(UserLog)
ORVALE_RECORD_VIEW(CommunicationError)
#undef ORVALE_RECORD_VIEW

extern TfrmHolderInOutDay* frmHolderInOutDay;
extern TfrmDoorDataDay* frmDoorDataDay;
extern TfrmAlarmDataDay* frmAlarmDataDay;
extern TfrmRemoteLogDay* frmRemoteLogDay;
extern TfrmUserLogDay* frmUserLogDay;
extern TfrmCommunicationErrorDay* frmCommunicationErrorDay;
extern TfrmHolderInOutView* frmHolderInOutView;
extern TfrmDoorDataView* frmDoorDataView;
extern TfrmAlarmDataView* frmAlarmDataView;
extern TfrmRemoteLogView* frmRemoteLogView;
extern TfrmUserLogView* frmUserLogView;
extern TfrmCommunicationErrorView* frmCommunicationErrorView;
