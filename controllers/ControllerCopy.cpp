/*
 * Lets the user pick a source controller and a target range, then has SettingsCopy::Run copy the
 * chosen settings and shows the outcome. The three navigators each drive a Cursor, whose position
 * is an index into the list loaded at creation, not a controller ID. During a run m_running blocks
 * the navigators, a second start and closing. The right read in FormShow decides whether a copy
 * can be started at all.
 */
#include "ui_ControllerCopy.h"

#include "controllers/ControllerCopy.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "controllers/ProgrammingForm.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

TfrmControllerCopy* frmControllerCopy = nullptr;

using SettingsCopy::Stage;

TfrmControllerCopy::TfrmControllerCopy(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmControllerCopy) {
    ui->setupUi(this);
    // Each cursor borrows the two edits it writes to; they belong to ui. This must precede
    // FormCreate, which fills them through moveTo.
    m_source.edID = ui->edID;
    m_source.edName = ui->edName;
    m_start.edID = ui->edStartID;
    m_start.edName = ui->edStartName;
    m_end.edID = ui->edEndID;
    m_end.edName = ui->edEndName;
    connectNavigator(ui->navController, &m_source);
    connectNavigator(ui->navStartController, &m_start);
    connectNavigator(ui->navEndController, &m_end);
    connect(ui->btnStart, &QPushButton::clicked, this, &TfrmControllerCopy::btnStartClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmControllerCopy::btnCloseClick);
    FormCreate();
}

TfrmControllerCopy::~TfrmControllerCopy() {
    delete ui;
}

// Finds the buttons by name, the navigator's own name plus a suffix such as "navControllerFirst".
// A button that is not found is skipped silently, so renaming one in the form disconnects it.
void TfrmControllerCopy::connectNavigator(QWidget* navigator, Cursor* cursor) {
    const QString base = navigator->objectName();
    const auto button = [&](const char* part, std::function<int()> to) {
        // The target is worked out at the click, not here, so Prior and Next start from the
        // current position.
        if (auto* b = navigator->findChild<QToolButton*>(base + QLatin1String(part)))
            connect(b, &QToolButton::clicked, this, [this, cursor, to] { moveTo(cursor, to()); });
    };
    button("First", [] { return 0; });
    button("Prior", [cursor] { return cursor->position - 1; });
    button("Next", [cursor] { return cursor->position + 1; });
    button("Last", [this] { return int(m_controllers.size()) - 1; });
}

// Callers may pass positions outside the list: Prior on the first row asks for -1 and stays at 0.
// An empty list leaves the cursor and its edits untouched.
void TfrmControllerCopy::moveTo(Cursor* cursor, int position) {
    if (m_running || m_controllers.isEmpty())
        return;
    cursor->position = qBound(0, position, int(m_controllers.size()) - 1);
    const CopyController& c = m_controllers[cursor->position];
    // Pads the ID to three digits, so 7 shows as 007.
    cursor->edID->setText(QStringLiteral("%1").arg(c.ControllerID, 3, 10, QLatin1Char('0')));
    cursor->edName->setText(c.ControllerName);
}

void TfrmControllerCopy::setPositions(int source, int start, int end) {
    moveTo(&m_source, source);
    moveTo(&m_start, start);
    moveTo(&m_end, end);
}

void TfrmControllerCopy::FormCreate() {
    // The list is read once, as it stands when the form opens.
    if (!LoadControllerList(&m_controllers, &m_loadError))
        m_controllers.clear();
    setPositions(0, 0, 0);
}

void TfrmControllerCopy::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow runs on the first show only; showing the form again keeps its positions and the
    // right read then.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmControllerCopy::FormShow() {
    // The copy rewrites the settings of many controllers: it needs the right to change them.
    CurrentRight = CheckUserRight(QStringLiteral("ControllerCopy"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QApplication::restoreOverrideCursor();
    // Moves the end to the last row, so the range covers the whole list at first; source and start
    // stay on the first row.
    moveTo(&m_end, int(m_controllers.size()) - 1);
    setControlsEnabled(true);
    if (!m_loadError.isEmpty()) {
        ui->edMsg->setText(GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile));
        // Deferred to the event loop so that showing the window is not held up by the warning.
        QTimer::singleShot(0, this, [this] { WarnRowsNotRead(this, m_loadError); });
    }
}

void TfrmControllerCopy::setControlsEnabled(bool on) {
    // Bit 2 of CurrentRight allows the copy: 3 enables the button, 1 does not.
    ui->btnStart->setEnabled(on && (CurrentRight & 2) != 0);
    ui->btnClose->setEnabled(on);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->navController, ui->navStartController, ui->navEndController, ui->gbCopy})
        w->setEnabled(on);
}

void TfrmControllerCopy::btnStartClick() {
    if (m_running || (CurrentRight & 2) == 0)
        return;
    SettingsCopy::Request request;
    request.source = m_source.position;
    request.start = m_start.position;
    request.end = m_end.position;
    request.parameter = ui->chkControllerParameter->isChecked();
    request.timeZoneGroup = ui->chkTimeZoneGroup->isChecked();
    if (m_controllers.isEmpty()) {
        ReportInput(this, GetMessageText(QStringLiteral("NoControllerPicked"), CommonLanguageFile));
        return;
    }
    // Equal positions pass and mean a single target.
    if (request.end < request.start) {
        ui->edMsg->setText(GetMessageText(QStringLiteral("CopyEndBeforeStart"), CommonLanguageFile));
        ReportInput(this, ui->edMsg->text());
        return;
    }

    // Set before anything else, because the controls alone do not stop a close by key or title
    // bar.
    m_running = true;
    setControlsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PlayStartSound();
    // A range of 0..0 would turn the bar into a busy indicator, so it starts as 0..1.
    ui->pbProcess->setRange(0, 1);
    ui->pbProcess->setValue(0);
    ui->edMsg->clear();
    // The run is one transaction on the common connection: the window is repainted, but no other
    // handler runs meanwhile (a record written by one would share the copy's fate on a failure).
    const auto progress = [this](Stage stage, int position, int maximum) {
        // The stage's caption comes from its checkbox and is rewritten only when the stage
        // changes, which spares a repaint on each step.
        const QString caption = (stage == Stage::Parameter ? ui->chkControllerParameter : ui->chkTimeZoneGroup)->text();
        if (ui->edMsg->text() != caption) {
            ui->edMsg->setText(caption);
            ui->edMsg->repaint();
        }
        ui->pbProcess->setRange(0, maximum);
        ui->pbProcess->setValue(position);
        ui->pbProcess->repaint();
    };
    m_result = SettingsCopy::Run(m_controllers, request, progress);
    QApplication::restoreOverrideCursor();
    m_running = false;
    setControlsEnabled(true);
    showResult();
}

void TfrmControllerCopy::showResult() {
    const QString file = CommonLanguageFile;
    if (m_result.status == SettingsCopy::Result::Status::Failed) {
        ui->edMsg->setText(GetMessageText(QStringLiteral("CopyFailed"), file));
        ReportInput(this, ui->edMsg->text() + QLatin1Char('\n') + m_result.error);
        return;
    }
    // Each status other than Done and Failed is reported as no controller picked.
    if (m_result.status != SettingsCopy::Result::Status::Done) {
        ReportInput(this, GetMessageText(QStringLiteral("NoControllerPicked"), file));
        return;
    }
    ui->pbProcess->setValue(ui->pbProcess->maximum());
    QStringList line{GetMessageText(QStringLiteral("ProcessOk"), file)};
    QStringList refused;
    // Adds one stage's remark: a missing source row goes to refused, targets without a row go to
    // line. The latter has separate texts for one and for several, and only the second carries the
    // number.
    const auto stage = [&](const SettingsCopy::StageResult& s, const QString& caption) {
        if (!s.asked)
            return;
        if (s.noSourceRow)
            refused << GetMessageText(QStringLiteral("CopyNoSourceRow"), file).arg(caption);
        else if (s.withoutRow == 1)
            line << GetMessageText(QStringLiteral("CopyTargetWithoutRow"), file).arg(caption);
        else if (s.withoutRow > 1)
            line << GetMessageText(QStringLiteral("CopyTargetsWithoutRow"), file)
                        .arg(caption, QString::number(s.withoutRow));
    };
    stage(m_result.parameter, ui->chkControllerParameter->text());
    stage(m_result.timeZoneGroup, ui->chkTimeZoneGroup->text());
    if (!refused.isEmpty()) {
        // mid(1) drops the OK text at the front, so a refused stage leads the message while
        // remarks on the other stage remain.
        line = refused + line.mid(1);
        ui->edMsg->setText(line.join(QLatin1Char(' ')));
        ReportInput(this, refused.join(QLatin1Char('\n')));
        return;
    }
    ui->edMsg->setText(line.join(QLatin1Char(' ')));
}

void TfrmControllerCopy::btnCloseClick() {
    close();
}

// Close, Escape and the title bar all end up here in QDialog, so this one test keeps the window
// open during a run.
void TfrmControllerCopy::done(int r) {
    if (m_running)
        return; // the copy runs to its end
    QDialog::done(r);
}
