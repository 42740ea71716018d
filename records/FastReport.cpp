/*
 * Defines the three global report pointers, which start out null, and constructors that set each
 * object's name. The tool and view are separate windows even when they have an owner.
 */
#include "records/FastReport.h"

TfrmFastReportData* frmFastReportData = nullptr;
TfrmFastReportTool* frmFastReportTool = nullptr;
TfrmFastReportView* frmFastReportView = nullptr;

TfrmFastReportData::TfrmFastReportData(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("frmFastReportData")); }

TfrmFastReportTool::TfrmFastReportTool(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmFastReportTool"));
}

TfrmFastReportView::TfrmFastReportView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmFastReportView"));
}
