/*
 * Runs a grid's record selection a second time as a report. PrintRecordReport picks the dataset in
 * frmFastReportData that belongs to the member, SetReportSelection loads it with the model's
 * statement and binds, and PrintReportTemplate starts only once that dataset has opened without
 * error. The rows already in the grid are not used, so the print does not depend on how far it was
 * scrolled.
 */
#include "records/RecordPrint.h"

#include "common/SqlDialect.h"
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

TReportSlices ReportSlices(const Records::Selection& selection, const SqlDialect& dialect) {
    TReportSlices slices;
    if (selection.order.isEmpty() || selection.base.isEmpty())
        return slices;
    for (const Records::OrderColumn& c : selection.order)
        slices.orderFields << c.field;
    // Captures selection and dialect by value, because the dataset keeps this function and can
    // call it after the caller's temporary dialect is gone.
    slices.statement = [selection, dialect](const QList<QVariant>& last, int count,
                                            QList<QPair<QString, QVariant>>* binds) {
        QList<QPair<QString, QVariant>> values = selection.binds;
        const QString sql = Records::nextRows(selection, dialect, last, count, &values);
        for (const auto& [name, value] : values)
            binds->append({u':' + name, value});
        return sql;
    };
    return slices;
}

void SetReportSelection(TReportQuery* dataset, const Records::Selection& selection, const SqlDialect& dialect) {
    dataset->Close();
    dataset->SQL = selection.sql;
    // Parameters of an earlier selection go first, since it may have bound names that this one
    // lacks.
    dataset->Parameters.clear();
    for (const auto& [name, value] : selection.binds)
        dataset->SetParameter(u':' + name, value);
    // Empty slices are set too; otherwise those of an earlier selection would stay on the dataset,
    // which lives from report to report.
    dataset->SetSlices(dialect.readsLongResultsInSlices() ? ReportSlices(selection, dialect) : TReportSlices());
}

bool PrintRecordReport(QWidget* parent, Records::Member member, RecordModel* model, bool setAuthor) {
    if (!frmFastReportData || !model || !frmSysLib) {
        PlayErrorSound();
        return false;
    }
    // The report reads the whole selection, as the grid shows it page by page.
    TReportQuery* dataset = datasetOf(member);
    SetReportSelection(dataset, model->selection(), SqlDialect(frmSysLib->adoConn));
    QString error;
    if (!dataset->Open(&error)) {
        ShowRecordError(parent, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    return PrintReportTemplate(Records::info(member).templateName, setAuthor);
}
