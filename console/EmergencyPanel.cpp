// The emergency strip of the main window: the open/close switch, the ten group buttons, the
// confirmed group action and the blink of the emergency panels until local control.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/MessageBoxFit.h"
#include "common/SysLib.h"
#include "console/ConsoleEngine.h"
#include "console/EmergencyGroups.h"
#include "console/EmergencyRun.h"
#include "console/RemoteConfirm.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcEvents)

int32_t EmergencyClickCount = 0;

namespace {

const QColor LightYellow(0xFF, 0xFF, 0xC0);
const QColor LightCyan(0xC0, 0xFF, 0xFF);

// A click on a panel (a frame has no clicked signal of its own).
class PanelClick : public QObject {
public:
    PanelClick(QWidget* panel, std::function<void()> onClick) : QObject(panel), m_onClick(std::move(onClick)) {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->isEnabled()) {
            m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// A panel's caption: a label over the panel (or over a strip at its top; or, for a panel hidden
// behind others, its tool tip), following its "caption" property (which the language engine
// sets), in the panel's font made small enough to fit: the panels are narrow and a cut caption
// would not tell Open from Close.
class PanelCaption : public QObject {
public:
    static constexpr int Whole = 0, ToolTip = -1;
    PanelCaption(QWidget* panel, const QString& caption, int stripHeight = Whole)
        : QObject(panel), m_panel(panel), m_strip(stripHeight) {
        m_label = new QLabel(caption, panel);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel->setProperty("caption", caption);
        panel->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
            fit();
        } else if (event->type() == QEvent::DynamicPropertyChange &&
                   static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "caption") {
            m_label->setText(m_panel->property("caption").toString());
            fit();
        }
        return false;
    }

public:
    void keepColourWhenDisabled() {
        QPalette p = m_label->palette();
        p.setColor(QPalette::Disabled, QPalette::WindowText, p.color(QPalette::Active, QPalette::WindowText));
        m_label->setPalette(p);
    }

private:
    void fit() {
        if (m_strip == ToolTip) {
            m_label->hide();
            m_panel->setToolTip(m_label->text());
            return;
        }
        const QRect area = m_strip > 0 ? QRect(0, 1, m_panel->width(), m_strip) : m_panel->rect().adjusted(1, 1, -1, -1);
        m_label->setGeometry(area);
        QFont f = m_panel->font();
        qreal size = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
        const QString text = m_label->text();
        for (; size > 5; size -= 0.5) {
            f.setPointSizeF(size);
            const QFontMetrics m(f);
            if (m.horizontalAdvance(text) <= area.width() - 2 && m.height() <= area.height())
                break;
        }
        f.setPointSizeF(std::max<qreal>(size, 5));
        m_label->setFont(f);
    }

    QWidget* m_panel;
    QLabel* m_label;
    int m_strip;
};

// The two direction panels share the group panel below its caption strip, half each, whatever
// width the window gives the group panel.
class DirectionPanels : public QObject {
public:
    DirectionPanels(QWidget* group, QWidget* open, QWidget* close, int top)
        : QObject(group), m_group(group), m_open(open), m_close(close), m_top(top) {
        group->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place() {
        const int half = (m_group->width() - 6) / 2;
        const int height = m_group->height() - m_top - 2;
        m_open->setGeometry(2, m_top, half, height);
        m_close->setGeometry(4 + half, m_top, m_group->width() - 6 - half, height);
    }

    QWidget* m_group;
    QWidget* m_open;
    QWidget* m_close;
    int m_top;
};

void paint(QWidget* panel, const QColor& colour) {
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
    panel->setAutoFillBackground(true);
}

} // namespace

void TfrmORVALE::ConnectEmergencyPanel() {
    // The emergency panel lies behind the group row: its red shows around the group buttons.
    auto* panel = new QFrame(ui->pnControl);
    panel->setObjectName(QStringLiteral("pnEmergency"));
    panel->setProperty("Tag", 1);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // Its caption would lie behind the group row: it is told on hovering.
    new PanelCaption(panel, QStringLiteral("Emergency"), PanelCaption::ToolTip);
    pnEmergency = panel;
    auto fit = [this] {
        const QRect row = ui->pnGroup->geometry().united(ui->btnEm10->geometry());
        pnEmergency->setGeometry(row.adjusted(-3, -3, 3, 3));
        pnEmergency->lower();
    };
    struct Follow : QObject {
        std::function<void()> fit;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
                fit();
            return false;
        }
    };
    auto* follow = new Follow;
    follow->setParent(pnEmergency);
    follow->fit = fit;
    ui->btnEm10->installEventFilter(follow);
    ui->pnGroup->installEventFilter(follow);
    fit();
    // Half the group panel for its caption, so that "Group" reads at a normal size; the caption
    // names the strip and stays black on red while the panel is disabled for want of rights.
    const int groupStrip = (ui->pnGroup->height() - 4) / 2;
    auto* groupCaption = new PanelCaption(ui->pnGroup, QStringLiteral("Group"), groupStrip);
    groupCaption->keepColourWhenDisabled();
    new DirectionPanels(ui->pnGroup, ui->pnOpen, ui->pnClose, groupStrip + 1);
    new PanelCaption(ui->pnOpen, QStringLiteral("Open"));
    new PanelCaption(ui->pnClose, QStringLiteral("Close"));
    paint(pnEmergency, Qt::red);
    paint(ui->pnGroup, Qt::red);
    paint(ui->pnOpen, LightYellow);
    paint(ui->pnClose, LightCyan);
    SetPanelLowered(ui->pnOpen, true);
    SetPanelLowered(ui->pnClose, false);
    new PanelClick(ui->pnOpen, [this] { pnOpenClick(); });
    new PanelClick(ui->pnClose, [this] { pnCloseClick(); });
    new PanelClick(pnEmergency, [this] { pnEmergencyClick(); });
    QPushButton* const buttons[] = {ui->btnEm1, ui->btnEm2, ui->btnEm3, ui->btnEm4, ui->btnEm5,
                                    ui->btnEm6, ui->btnEm7, ui->btnEm8, ui->btnEm9, ui->btnEm10};
    for (int n = 1; n <= EmergencyFlag::Groups; ++n)
        connect(buttons[n - 1], &QPushButton::clicked, this, [this, n] { EmergencyGroupAction(n); });
    connect(tmrRemote, &QTimer::timeout, this, &TfrmORVALE::tmrRemoteTimer);
    m_emergency = new EmergencyRun([this](const QString& c) { return QueueDoorCommand(c); });
}

void TfrmORVALE::ConnectEmergencyOutcomes() {
    connect(Engine, &ConsoleEngine::commandDropped, this,
            [this](const QString& line) { EmergencyCommandOutcome(line, false); });
    connect(Engine, &ConsoleEngine::commandDone, this,
            [this](const QString& line, bool answered) { EmergencyCommandOutcome(line, answered); });
}

void TfrmORVALE::pnOpenClick() {
    PlayClickSound();
    SetPanelLowered(ui->pnClose, false);
    SetPanelLowered(ui->pnOpen, true);
    EmergencyMode = 1;
}

void TfrmORVALE::pnCloseClick() {
    PlayClickSound();
    SetPanelLowered(ui->pnClose, true);
    SetPanelLowered(ui->pnOpen, false);
    EmergencyMode = 0;
}

void TfrmORVALE::pnEmergencyClick() {
    pnEmergency->setEnabled(false);
    if (++EmergencyClickCount >= 20) {
        EmergencyClickCount = 0;
        if (QWidget* window = Engine ? Engine->DiagnosticWindow() : nullptr) {
            window->show();
            window->raise();
        }
    }
    pnEmergency->setEnabled(true);
}

void TfrmORVALE::tmrRemoteTimer() {
    if (BlinkPhase != 1) {
        BlinkPhase = 1;
        paint(pnEmergency, Qt::red);
        if (GroupBlink == 1)
            paint(ui->pnGroup, Qt::red);
    } else {
        BlinkPhase = 0;
        paint(pnEmergency, Qt::yellow);
        if (GroupBlink == 1)
            paint(ui->pnGroup, Qt::yellow);
    }
}

void TfrmORVALE::ResetEmergencyBlink() {
    tmrRemote->stop();
    paint(pnEmergency, Qt::red);
    paint(ui->pnGroup, Qt::red);
    BlinkPhase = 1;
    GroupBlink = 0;
}

QColor TfrmORVALE::PanelColour(const QWidget* panel) { return panel->palette().color(QPalette::Window); }

void TfrmORVALE::EmergencyGroupAction(int groupNo) {
    PlayClickSound();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    EmergencyGroups::Group group;
    QString error;
    if (!EmergencyGroups::LoadGroup(groupNo, &group, &error)) {
        if (!error.isEmpty()) {
            qCWarning(lcEvents) << "emergency group" << groupNo << "not read:" << error;
            ShowStatusText(error);
            PlayErrorSound();
        }
        return;
    }
    const bool open = EmergencyMode == 1;
    QApplication::setOverrideCursor(Qt::ArrowCursor); // the confirmation is answered with the normal cursor
    if (open) {
        frmEmergencyOpen = new TfrmEmergencyOpen(nullptr);
        frmEmergencyOpen->lblGroup()->setText(group.name);
        frmEmergencyOpen->exec();
        delete frmEmergencyOpen;
        frmEmergencyOpen = nullptr;
    } else {
        frmEmergencyClose = new TfrmEmergencyClose(nullptr);
        frmEmergencyClose->lblGroup()->setText(group.name);
        frmEmergencyClose->exec();
        delete frmEmergencyClose;
        frmEmergencyClose = nullptr;
    }
    QApplication::restoreOverrideCursor();
    if (DialogResult != 1)
        return;
    tmrRemote->start();
    GroupBlink = 1;
    const EmergencyRun::Sound sound = EmergencyRun::SoundOf(group, open);
    if (!sound.file.isEmpty())
        PlayLoopSound(sound.file);
    m_emergency->Run(group, open);
    if (!sound.problem.isEmpty())
        ShowStatusText(GetMessageText(QStringLiteral("SoundFileError"), CommonLanguageFile) + u' ' + sound.problem);
    if (!m_emergency->Missed().isEmpty())
        ReportEmergencyMisses();
}

void TfrmORVALE::EmergencyCommandOutcome(const QString& line, bool reached) {
    if (m_emergency->Outcome(line, reached))
        ReportEmergencyMisses();
}

// One message names the doors that did not get their emergency commands; it stays open and
// grows while more are found, so that the operator is never flooded with boxes.
void TfrmORVALE::ReportEmergencyMisses() {
    const QString text =
        GetMessageText(QStringLiteral("EmergencyNotReached"), CommonLanguageFile) + u'\n' + m_emergency->Missed().join(u'\n');
    ShowStatusText(text.simplified());
    if (!m_missBox) {
        m_missBox = new QMessageBox(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                                    text, QMessageBox::Ok, this);
        m_missBox->setObjectName(QStringLiteral("EmergencyNotReached"));
        m_missBox->setModal(false);
        m_missBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_missBox, &QMessageBox::finished, this, [this] { m_emergency->ClearMissed(); });
        PlayErrorSound();
        m_missBox->show();
    } else {
        m_missBox->setText(text);
        if (const QScreen* screen = m_missBox->screen())
            FitMessageBox(m_missBox, screen->availableGeometry());
    }
}

QStringList TfrmORVALE::EmergencyDoorsNotReached() const { return m_emergency->Missed(); }
