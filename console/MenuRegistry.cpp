// The forms of the program that the main window's menu entries open.
#include "console/MenuForms.h"

#include "comm/EngineLink.h"
#include "common/About.h"
#include "common/CommunicationParameter.h"
#include "common/DatabaseDelete.h"
#include "common/DatabaseParameter.h"
#include "common/ExportParameter.h"
#include "common/LanguageEdit.h"
#include "common/LanguageSelect.h"
#include "common/SystemInformation.h"
#include "common/SystemParameter.h"
#include "common/SystemUser.h"
#include "console/AlarmType.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/EmergencyGroup.h"
#include "console/Main.h"
#include "console/NameRegister.h"
#include "controllers/ControllerCopy.h"
#include "controllers/ControllerMonitor.h"
#include "controllers/ControllerParameter.h"
#include "controllers/ControllerProcess.h"
#include "controllers/GlobalParameter.h"
#include "controllers/Holiday.h"
#include "controllers/TimeZoneGroup.h"
#include "holders/CardProcess.h"
#include "holders/CardToolHooks.h"
#include "reports/ReportList.h"
#include "records/CardGroupScheduleLogRep.h"
#include "records/DoorAccessRep.h"
#include "records/ExportTransaction.h"
#include "records/RecordForms.h"
#include "holders/CardHolder.h"
#include "holders/Department.h"
#include "holders/HolderData.h"
#include "reports/SystemUserReport.h"

namespace {

// The console's engine, the one link every form reaches the controllers through; none before
// start-up has created it or after shut-down has ended it.
ConsoleEngine* consoleEngine() { return frmORVALE ? frmORVALE->engine() : nullptr; }

// A form that talks to controllers gets the engine as it is when the form opens; without one
// the form is told so and its transfers fail.
template <typename Form>
void OpenEngineForm(Form*& global) {
    // The engine is looked up on each opening, not when the entry is registered, so an entry
    // registered before start-up stage two still finds the engine created later. A null result
    // stays null through the conversion to the base pointer.
    EngineLink* engine = consoleEngine();
    // Form has to be spelled out here: the compiler can't deduce it from a lambda passed where a
    // std::function is expected. OpenForm runs the lambda after the constructor and before exec,
    // so a form can rely on its engine when it shows but not while it is being constructed.
    OpenForm<Form>(global, [engine](Form* f) { f->setEngine(engine); });
}

} // namespace

// Only stores closures: no form is built here, and the globals the closures name are read when an
// entry is run. Entries are matched by their text, so a misspelt name still compiles and shows up
// only when the entry is used.
void RegisterProgramForms() {
    InstallCardToolHooks();
    // Set on the class and not on a form, so it is in place before the first frmSystemUser is
    // created and holds for each later one.
    TfrmSystemUser::PrintList = &PrintSystemUserList;
    RegisterMenuForm(QStringLiteral("mnuReportDesign"), [] { OpenForm(frmReportList); });
    RegisterMenuForm(QStringLiteral("mnuSystemUser"), [] { OpenForm(frmSystemUser); });
    RegisterMenuForm(QStringLiteral("mnuHolder"), [] { OpenEngineForm(frmCardHolder); });
    RegisterMenuForm(QStringLiteral("mnuDepartment"), [] { OpenForm(frmDepartment); });
    // The key is free text and need not be a menu entry's name; whoever opens this form must pass
    // exactly this string.
    RegisterMenuForm(QStringLiteral("HolderData"), [] { OpenForm(frmHolderData); });
    RegisterMenuForm(QStringLiteral("mnuLanguageSelect"), [] { OpenForm(frmLanguageSelect); });
    RegisterMenuForm(QStringLiteral("mnuDatabaseParameter"), [] { OpenForm(frmDatabaseParameter); });
    RegisterMenuForm(QStringLiteral("mnuSystemParameter"), [] { OpenForm(frmSystemParameter); });
    RegisterMenuForm(QStringLiteral("mnuExportParameter"), [] { OpenForm(frmExportParameter); });
    RegisterMenuForm(QStringLiteral("mnuCardProcess"), [] { OpenEngineForm(frmCardProcess); });
    RegisterMenuForm(QStringLiteral("mnuSite"), [] { OpenForm(frmSite); });
    RegisterMenuForm(QStringLiteral("mnuArea"), [] { OpenForm(frmArea); });
    RegisterMenuForm(QStringLiteral("mnuEmergencyGroup"), [] { OpenForm(frmEmergencyGroup); });
    RegisterMenuForm(QStringLiteral("mnuAlarmType"), [] { OpenForm(frmAlarmType); });
    RegisterMenuForm(QStringLiteral("mnuLanguageEdit"), [] { OpenForm(frmLanguageEdit); });
    RegisterMenuForm(QStringLiteral("mnuDatabaseDelete"), [] { OpenForm(frmDatabaseDelete); });
    RegisterMenuForm(QStringLiteral("mnuSystemInformation"), [] { OpenForm(frmSystemInformation); });
    RegisterMenuForm(QStringLiteral("mnuAbout"), [] { OpenForm(frmAbout); });
    RegisterMenuForm(QStringLiteral("mnuControllerGlobal"), [] { OpenEngineForm(frmGlobalParameter); });
    RegisterMenuForm(QStringLiteral("mnuHoliday"), [] { OpenEngineForm(frmHoliday); });
    RegisterMenuForm(QStringLiteral("mnuControllerParameter"), [] { OpenEngineForm(frmControllerParameter); });
    RegisterMenuForm(QStringLiteral("mnuTimeZoneGroup"), [] { OpenEngineForm(frmTimeZoneGroup); });
    RegisterMenuForm(QStringLiteral("mnuControllerCopy"), [] { OpenForm(frmControllerCopy); });
    // Hands over a function instead of a list, so each call reads the controller table as it
    // stands then.
    TfrmControllerMonitor::PolledControllers = [] {
        QList<MonitorController> polled;
        // ControllerCount, not the size of the table, ends the loop. With a count of 3 and Polled
        // values 1, 0, 1 the list holds rows 0 and 2, in table order; a count of 0 gives an empty
        // list.
        for (int i = 0; i < ControllerCount; ++i)
            if (ControllerTable[size_t(i)].Polled == 1)
                polled.append({ControllerTable[size_t(i)].ControllerID, ControllerTable[size_t(i)].ControllerName});
        return polled;
    };
    // Does not go through OpenForm, so nothing here deletes the monitor on return and the entry
    // can be run again while it exists.
    RegisterMenuForm(QStringLiteral("btnController"), [] {
        bool created = false;
        ConsoleEngine* engine = consoleEngine();
        TfrmControllerMonitor* monitor = ShowControllerMonitor(engine, &created);
        // Connect only for a new monitor: connecting again on each press would add up, and after
        // three presses one status would call ShowStatus three times.
        if (created && engine) {
            QObject::connect(engine, &ConsoleEngine::statusReceived, monitor, &TfrmControllerMonitor::ShowStatus);
            // The destroyed signal comes from the QObject destructor, when the ConsoleEngine part
            // is already gone, so the slot must not call into the engine any more.
            QObject::connect(engine, &QObject::destroyed, monitor, &TfrmControllerMonitor::ForgetEngine);
        }
        if (created && frmORVALE) // the monitor goes when the main window closes
            QObject::connect(frmORVALE, &TfrmORVALE::closing, monitor, &QWidget::close);
    });
    RegisterMenuForm(QStringLiteral("mnuControllerProcess"), [] { OpenEngineForm(frmControllerProcess); });
    RegisterMenuForm(QStringLiteral("mnuCommunicationParameter"), [] {
        // The monitor image shows the engine's window when there is one.
        ConsoleEngine* engine = consoleEngine();
        // Set before OpenForm so that the form's constructor can already read it, and set again on
        // each opening, to null without an engine, so that no window of an ended engine is left in
        // it.
        TfrmCommunicationParameter::EngineWindow = engine ? engine->DiagnosticWindow() : nullptr;
        OpenForm(frmCommunicationParameter);
    });
    // From here on no entry hands over the engine, so these openers act the same before start-up
    // has created it and after shut-down.
    RegisterMenuForm(QStringLiteral("mnuHolderInOut"), [] { OpenForm(frmHolderInOutDay); });
    RegisterMenuForm(QStringLiteral("mnuDoorData"), [] { OpenForm(frmDoorDataDay); });
    RegisterMenuForm(QStringLiteral("mnuAlarmData"), [] { OpenForm(frmAlarmDataDay); });
    RegisterMenuForm(QStringLiteral("mnuRemoteLog"), [] { OpenForm(frmRemoteLogDay); });
    RegisterMenuForm(QStringLiteral("mnuUserLog"), [] { OpenForm(frmUserLogDay); });
    RegisterMenuForm(QStringLiteral("mnuCommunicationError"), [] { OpenForm(frmCommunicationErrorDay); });
    RegisterMenuForm(QStringLiteral("mnuExportTransaction"), [] { OpenForm(frmExportTransaction); });
    RegisterMenuForm(QStringLiteral("mnuDoorAccessRep"), [] { OpenForm(frmDoorAccessRep); });
    RegisterMenuForm(QStringLiteral("mnuCardGroupScheduleLogRep"), [] { OpenForm(frmCardGroupScheduleLogRep); });
}
