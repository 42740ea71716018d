#include "records/RecordPrint.h"

#include "common/SysLib.h"
#include "records/RecordMessages.h"
#include "records/RecordModel.h"
#include "reports/FastReport.h"

namespace {

TReportQuery* datasetOf(Records::Member member) {
    switch (member) {
    case Records::Member::HolderInOut:
        return &frmFastReportData->adoHolderInOut;
    case Records::Member::DoorData:
        return &frmFastReportData->adoDoorInOut;
    case Records::Member::AlarmData:
        return &frmFastReportData->adoAlarmData;
    case Records::Member::RemoteLog:
        return &frmFastReportData->adoRemoteLog;
    case Records::Member::UserLog:
        return &frmFastReportData->adoUserLog;
    case Records::Member::CommunicationError:
        return &frmFastReportData->adoCommunicationError;
    }
    return nullptr;
}

} // namespace

bool PrintRecordReport(QWidget* parent, Records::Member member, RecordModel* model, bool setAuthor) {
    if (!frmFastReportData || !model) {
        PlayErrorSound();
        return false;
    }
    // The report reads the whole selection in one statement, as the grid shows it page by page.
    TReportQuery* dataset = datasetOf(member);
    dataset->Close();
    dataset->SQL = model->selection().sql;
    dataset->Parameters.clear();
    for (const auto& [name, value] : model->selection().binds)
        dataset->SetParameter(u':' + name, value);
    QString error;
    if (!dataset->Open(&error)) {
        ShowRecordError(parent, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    return PrintReportTemplate(Records::info(member).templateName, setAuthor);
}
