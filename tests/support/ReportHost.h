#pragma once

#include "common/Globals.h"
#include "reports/FastReport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QString>

// The report host as the program entry makes it: data module, tool and preview, kept in their
// global pointers until DeleteReportHost.
inline void CreateReportHost() {
    frmFastReportData = new TfrmFastReportData(nullptr);
    frmFastReportTool = new TfrmFastReportTool(nullptr);
    frmFastReportView = new TfrmFastReportView(nullptr);
}

inline void DeleteReportHost() {
    delete frmFastReportView;
    delete frmFastReportTool;
    delete frmFastReportData;
    frmFastReportView = nullptr;
    frmFastReportTool = nullptr;
    frmFastReportData = nullptr;
}

// The program's report templates copied into ReportFolder (created when missing); false when
// one could not be copied.
inline bool CopyProgramTemplates(const QStringList& names = {QStringLiteral("*.frf")}) {
    QDir().mkpath(ReportFolder);
    const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Report/");
    bool ok = true;
    for (const QString& f : QDir(source).entryList(names, QDir::Files))
        ok = QFile::copy(source + f, ReportFolder + f) && ok;
    return ok;
}

// The report host for as long as the guard lives.
[[nodiscard]] inline auto ScopedReportHost() {
    CreateReportHost();
    return qScopeGuard(DeleteReportHost);
}
