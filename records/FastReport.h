#pragma once

#include <QObject>
#include <QWidget>

// The report data module, the report tool and the report preview: created right after the main
// window and kept for the whole run. Their reports come with the record views.
class TfrmFastReportData : public QObject {
    Q_OBJECT
public:
    explicit TfrmFastReportData(QObject* owner = nullptr);
};

class TfrmFastReportTool : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFastReportTool(QWidget* owner = nullptr);
};

class TfrmFastReportView : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFastReportView(QWidget* owner = nullptr);
};

extern TfrmFastReportData* frmFastReportData;
extern TfrmFastReportTool* frmFastReportTool;
extern TfrmFastReportView* frmFastReportView;
