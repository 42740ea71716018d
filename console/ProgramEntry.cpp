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
    // The windows rely on what an X11 window manager grants: dialogs without border icons, kept on
    // top and centred, the alarm window raised and made active at every alarm. A Wayland compositor
    // grants none of that to a client, so on a Wayland desktop with XWayland the program runs as an
    // X11 client, unless the user has chosen a platform (QT_QPA_PLATFORM).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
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
