/*
 * Runs the schema check and the rename of the code tables on the program's open connection, with
 * the wait window if there is one and silently otherwise. The free functions hand over to
 * frmDatabaseInit when it exists. On either path a pass first tests schemaBusy and the connection,
 * then holds a BusyGuard while SchemaCheck works. WindowProgress takes the steps to the window's
 * list and bar and brings SkipFlag back as its return value.
 */
#include "ui_DatabaseInit.h"
#include "common/DatabaseInit.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcSysLib)

TfrmDatabaseInit* frmDatabaseInit = nullptr;

namespace {

// Set while a check or rename pass runs: the events processed for the progress must not start
// another one.
bool schemaBusy = false;

// Clears the flag on every way out of a pass, early returns included. It is created after
// refuseReentry has been asked; the other way round a pass would refuse itself.
struct BusyGuard {
    BusyGuard() { schemaBusy = true; }
    ~BusyGuard() { schemaBusy = false; }
};

// True means the caller has to give up. The error is written without a null test, here and in
// connectionReady, so callers must pass a valid pointer.
bool refuseReentry(QString* error) {
    if (!schemaBusy)
        return false;
    *error = QStringLiteral("the database check is already running");
    return true;
}

bool connectionReady(QString* error) {
    if (frmSysLib && frmSysLib->adoConn.isOpen())
        return true;
    *error = QStringLiteral("the database connection is not open");
    return false;
}

// The window's side of the check: progress lines, the bar and Skip.
class WindowProgress : public SchemaProgress {
public:
    explicit WindowProgress(TfrmDatabaseInit* form, bool pumpEvents) : m_form(form), m_pump(pumpEvents) {}
    void line(const QString& text) override { m_form->moList()->appendPlainText(text); }
    // A new database has to be built to the end, so Skip is switched off; converterWait switches
    // it on again.
    void buildingNewDatabase() override { m_form->btnSkip()->setEnabled(false); }
    // False once Skip was pressed. The click can only set SkipFlag if events are processed, hence
    // the pump before the flag is read. Socket notifiers are left out of it and stay pending until
    // a normal event loop runs.
    bool stepDone(int) override {
        m_form->pbDB()->setValue(m_form->pbDB()->value() + 1);
        if (m_pump)
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        return m_form->SkipFlag == 0;
    }

private:
    TfrmDatabaseInit* m_form;
    bool m_pump;
};

} // namespace

SchemaCheck::Options SchemaOptionsFromSettings() {
    SchemaCheck::Options o;
    o.dbType = DBType;
    o.commonLanguageFile = CommonLanguageFile;
    o.programFolder = ProgramFolder;
    const char* defaults[] = {"plume", "tavo", "wirky"};
    // The keys count from 1 and the array from 0, so InitialPassword3 falls back to defaults[2].
    for (int n = 1; n <= 3; ++n)
        o.initialPasswords << Settings::readText(QStringLiteral("System"), QStringLiteral("InitialPassword%1").arg(n),
                                                 QLatin1String(defaults[n - 1]), 49)
                                  .trimmed();
    o.checkPrefix = GetMessageText(QStringLiteral("CheckDatabase"), CommonLanguageFile);
    o.createPrefix = GetMessageText(QStringLiteral("CreateDatabase"), CommonLanguageFile);
    o.modifyPrefix = GetMessageText(QStringLiteral("ModifyDatabase"), CommonLanguageFile);
    return o;
}

TfrmDatabaseInit::TfrmDatabaseInit(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDatabaseInit) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only this window takes input while the check runs.
    setWindowModality(Qt::ApplicationModal);
    QFont font(QStringLiteral("Courier New"));
    // Where Courier New is not installed, the hint makes Qt look for another fixed-width font,
    // which keeps the progress lines aligned.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    setFont(font);
    FirstRunFlag = 0;
    connect(ui->btnSkip, &QPushButton::clicked, this, &TfrmDatabaseInit::btnSkipClick);
}

TfrmDatabaseInit::~TfrmDatabaseInit() { delete ui; }

QPlainTextEdit* TfrmDatabaseInit::moList() const { return ui->moList; }
QProgressBar* TfrmDatabaseInit::pbDB() const { return ui->pbDB; }
QPushButton* TfrmDatabaseInit::btnSkip() const { return ui->btnSkip; }

void TfrmDatabaseInit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The set-up runs once. CheckDatabase and ModifyDatabase call FormShow themselves if the
    // window was never shown, and a later show must not clear the list they filled.
    if (!m_shown)
        FormShow();
}

// The window closes with its caller, never by Esc.
void TfrmDatabaseInit::reject() {}

void TfrmDatabaseInit::btnSkipClick() { SkipFlag = 1; }

bool TfrmDatabaseInit::ConnectionWait() {
    pump();
    return SkipFlag == 0;
}

void TfrmDatabaseInit::pump() { QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers); }

void TfrmDatabaseInit::centreOnMainWindow() {
    // The place is the visible main window, else the free area of the screen; with neither the
    // window stays where it is. For an area of 1920x1080 at 0,0 and a window of 400x200 the
    // centres are 959,539 and 199,99, so it moves to 760,440.
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->objectName() == QLatin1String("frmORVALE") && w->isVisible())
            area = w->frameGeometry();
    if (!area.isValid() && screen())
        area = screen()->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
}

void TfrmDatabaseInit::chooseLogo() {
    QString language =
        Settings::readText(QStringLiteral("System"), QStringLiteral("Language"), QStringLiteral("ENG"), 49);
    if (language.size() < 3)
        language = QStringLiteral("ENG");
    QString first = QStringLiteral("LogoENG.jpg");
    if (language == QLatin1String("CHS"))
        first = QStringLiteral("LogoCHS.jpg");
    else if (language == QLatin1String("CHT"))
        first = QStringLiteral("LogoCHT.jpg");
    // The first file that exists ends the search, even when it cannot be decoded. For CHS the
    // order is LogoCHS.jpg, LogoENG.jpg, Logo.jpg; a language without a logo of its own starts at
    // LogoENG.jpg.
    for (const QString& name : {first, QStringLiteral("LogoENG.jpg"), QStringLiteral("Logo.jpg")}) {
        const QString path = ProgramFolder + name;
        if (!QFileInfo::exists(path))
            continue;
        QPixmap logo;
        // A file that cannot be decoded leaves the picture as it was.
        if (logo.load(path))
            ui->imgLogo->setPixmap(logo);
        return;
    }
}

void TfrmDatabaseInit::FormShow() {
    // Set before anything else, because the pump below processes events and a show event among
    // them must not start the set-up again.
    m_shown = true;
    bool ok = false;
    const int first =
        Settings::readText(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("1"), 49)
            .trimmed()
            .toInt(&ok);
    // A text that is not a number, an empty one included, counts as a first start, just like 1.
    // Any other number, such as 0, does not.
    FirstRunFlag = (!ok || first == 1) ? 1 : 0;
    chooseLogo();
    CheckPrefix = GetMessageText(QStringLiteral("CheckDatabase"), CommonLanguageFile);
    CreatePrefix = GetMessageText(QStringLiteral("CreateDatabase"), CommonLanguageFile);
    ModifyPrefix = GetMessageText(QStringLiteral("ModifyDatabase"), CommonLanguageFile);
    // Only a starting value: CheckDatabase sets the range to 44 and ModifyDatabase to 12 before
    // their first step.
    ui->pbDB->setMaximum(41);
    ui->pbDB->setValue(0);
    ui->moList->clear();
    ui->moList->appendPlainText(GetMessageText(QStringLiteral("ConnectDatabase"), CommonLanguageFile));
    centreOnMainWindow();
    // When a pass has called this function it already holds the guard, and no events are processed
    // here on its behalf.
    if (!schemaBusy)
        pump();
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
}

void TfrmDatabaseInit::converterWait() {
    // The flag is stored before the wait, not after it, so a program ended halfway through does
    // not wait again at its next start.
    Settings::write(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("0"));
    FirstRunFlag = 0;
    ui->btnSkip->setEnabled(true);
    ui->pbDB->setValue(1);
    // The bar counts milliseconds here. The fifth on top leaves room for the last slice to
    // overrun: with 15000 the range is 18000, while the loop ends at about 15500 at the latest.
    ui->pbDB->setMaximum(ConverterWaitMs + ConverterWaitMs / 5);
    pump();
    QElapsedTimer started;
    started.start();
    // The window stays on top; bringing it forward once is enough.
    raise();
    while (started.elapsed() <= ConverterWaitMs && SkipFlag == 0) {
        pump();
        // Half a second in short slices, so that Skip is seen at once.
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < 500 && SkipFlag == 0) {
            QThread::msleep(20);
            pump();
        }
        ui->pbDB->setValue(int(started.elapsed()));
        pump();
    }
}

bool TfrmDatabaseInit::CheckDatabase(QString* error) {
    if (refuseReentry(error) || !connectionReady(error))
        return false;
    BusyGuard busy;
    if (!m_shown)
        FormShow();
    // A Skip pressed earlier, while the connection was awaited, must not cut the check short.
    SkipFlag = 0;
    ui->pbDB->setMaximum(44);
    ui->pbDB->setValue(0);
    SchemaCheck::Options options = SchemaOptionsFromSettings();
    options.checkPrefix = CheckPrefix;
    options.createPrefix = CreatePrefix;
    SchemaCheck check(frmSysLib->adoConn, options);
    WindowProgress progress(this, true);
    const SchemaCheck::Result result = check.run(&progress);
    if (result == SchemaCheck::Result::Failed) {
        *error = check.errorText();
        return false;
    }
    if (!check.createdTables().isEmpty())
        qCInfo(lcSysLib) << "schema: created" << check.createdTables().join(u' ');
    // A skipped check counts as success, so the caller carries on. The converter wait is left out
    // and firstflag stays as it is, so the next start still counts as the first.
    if (result == SchemaCheck::Result::Skipped)
        return true;
    ui->moList->appendPlainText(QStringLiteral("Check RS485 Converter....."));
    if (FirstRunFlag)
        converterWait();
    ui->pbDB->setValue(ui->pbDB->maximum());
    pump();
    return true;
}

bool TfrmDatabaseInit::ModifyDatabase(QString* error) {
    if (refuseReentry(error) || !connectionReady(error))
        return false;
    BusyGuard busy;
    if (!m_shown)
        FormShow();
    ui->pbDB->setMaximum(12);
    ui->pbDB->setValue(0);
    SchemaCheck::Options options = SchemaOptionsFromSettings();
    options.modifyPrefix = ModifyPrefix;
    SchemaCheck check(frmSysLib->adoConn, options);
    // With pumping off, the progress steps of the rename process no events, unlike those of the
    // check.
    WindowProgress progress(this, false);
    if (!check.rename(&progress)) {
        *error = check.errorText();
        return false;
    }
    return true;
}

bool CheckDatabase(QString* error) {
    // Handed over before the guard is taken, since the window's method takes it itself and would
    // otherwise find the check already running.
    if (frmDatabaseInit)
        return frmDatabaseInit->CheckDatabase(error);
    if (refuseReentry(error) || !connectionReady(error))
        return false;
    BusyGuard busy;
    SchemaCheck check(frmSysLib->adoConn, SchemaOptionsFromSettings());
    if (check.run() == SchemaCheck::Result::Failed) {
        *error = check.errorText();
        return false;
    }
    return true;
}

bool ModifyDatabase(QString* error) {
    if (frmDatabaseInit)
        return frmDatabaseInit->ModifyDatabase(error);
    if (refuseReentry(error) || !connectionReady(error))
        return false;
    BusyGuard busy;
    SchemaCheck check(frmSysLib->adoConn, SchemaOptionsFromSettings());
    if (!check.rename()) {
        *error = check.errorText();
        return false;
    }
    return true;
}
