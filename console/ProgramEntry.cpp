#include "console/ProgramEntry.h"

#include "common/FileDialogs.h"
#include "console/Application.h"
#include "console/Main.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "records/FastReport.h"

#include <QMessageBox>

namespace {
const QString ApplicationTitle = QStringLiteral("ORVALE Access Control System");
}

bool ClaimSingleRun(SingleInstance& instance) {
    if (instance.acquire())
        return true;
    // No language is loaded yet: the texts are the program's own.
    const QString text = instance.refusal() == SingleInstance::Refusal::Running
                             ? QStringLiteral("Program Run!")
                             : QStringLiteral("Program Run!\n\n%1").arg(instance.reason());
    QMessageBox::information(nullptr, QStringLiteral("System Message"), text);
    return false;
}

int RunProgram(int argc, char** argv) {
    OrvaleApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("KELMA"));
    app.setApplicationName(QStringLiteral("ORVALE"));
    // Only the database connection opens the database: file dialogs must not read files.
    FileDialogs::GuardAllDialogs();

    SingleInstance instance(ApplicationTitle, Paths::programFolder());
    if (!ClaimSingleRun(instance))
        return 0;
    // No display name: on Linux Qt would append it to every window title, and the titles are the
    // forms' own captions.
    app.setApplicationDisplayName(QString());

    frmORVALE = new TfrmORVALE(nullptr);
    frmFastReportData = new TfrmFastReportData(&app);
    frmFastReportTool = new TfrmFastReportTool(nullptr);
    frmFastReportView = new TfrmFastReportView(nullptr);
    frmORVALE->show();
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::terminationRequested, frmORVALE,
                     [](int number) { frmORVALE->TerminateRequested(number); });

    const int code = app.exec();

    delete frmFastReportView;
    delete frmFastReportTool;
    delete frmORVALE;
    return code;
}
