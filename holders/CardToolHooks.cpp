#include "ui_CardHolder.h"

#include "holders/CardToolHooks.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/BatchForm.h"
#include "holders/BatchOperations.h"
#include "holders/CardHolder.h"
#include "holders/CardReader.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

namespace {

// The activity indicator: a small circle on the register's status bar that changes colour once
// per reading cycle.
class ReaderLamp : public QWidget {
public:
    explicit ReaderLamp(QWidget* parent) : QWidget(parent) {
        const int h = std::max(6, parent->height() - 6);
        setFixedSize(h, h);
    }
    void setOn(bool on) {
        m_on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? QColor(Qt::blue) : palette().color(QPalette::Window));
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    bool m_on = false;
};

// One scan: the reader, the register it writes into, and what it shows there.
struct ReaderScan {
    CardReader reader;
    QPointer<TfrmCardHolder> form;
    ReaderLamp* lamp = nullptr;
    QLabel* panel1 = nullptr;
};
ReaderScan* g_scan = nullptr;
CardReader::PortLister g_lister;
int g_replyWait = CardReaderPort::DefaultReplyWaitMs;

void setButtons(TfrmCardHolder* f, const QString& caption) {
    f->ui->btnMT650_1->setText(caption);
    f->ui->btnMT650_2->setText(caption);
}

void setPanels(TfrmCardHolder* f, bool enabled) {
    f->ui->pnCard->setEnabled(enabled);
    f->ui->pnCtrl->setEnabled(enabled);
}

void windUp(TfrmCardHolder* f) {
    if (!g_scan)
        return;
    delete g_scan->lamp;
    delete g_scan->panel1;
    g_scan->lamp = nullptr;
    g_scan->panel1 = nullptr;
    if (f) {
        f->ui->sbMain->showMessage(
            GetMessageText(f->FormMode == 2 ? QStringLiteral("Edit_Mode") : QStringLiteral("View_Mode"), CommonLanguageFile));
        setButtons(f, QStringLiteral("MT650"));
        setPanels(f, true);
        Delay(100);
        // The last ID read stands in the card-ID field; the register shows what is stored now.
        f->ui->edtCardID->hide();
        if (f->CardIDUpdated)
            f->refreshView();
    }
}

void stopScan(TfrmCardHolder* f) {
    if (!g_scan || (!g_scan->reader.running() && !g_scan->reader.busy()))
        return;
    if (f)
        setPanels(f, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_scan->reader.stop();
    windUp(f);
    QApplication::restoreOverrideCursor();
}

void cardRead(const QString& id, int target) {
    TfrmCardHolder* f = g_scan ? g_scan->form.data() : nullptr;
    if (!f)
        return;
    if (f->ui->pcCard->currentWidget() == f->ui->tsEdit) {
        // Only into the holder the card was read for: a row changed meanwhile gets nothing.
        if (target <= 0 || target != f->currentCardNo()) {
            qCInfo(lcHolders) << "card ID read for another holder dropped";
            PlayErrorSound();
            if (g_scan->panel1)
                g_scan->panel1->setText(QStringLiteral("  ") +
                                        GetMessageText(QStringLiteral("CardReadDropped"), CommonLanguageFile));
            return;
        }
        QString error;
        if (!StoreReaderCardId(target, id, &error)) {
            qCWarning(lcHolders) << "card ID not stored:" << error;
            PlayErrorSound();
            return;
        }
        f->cardIdStored(id);
        if (g_scan->panel1)
            g_scan->panel1->setText(QStringLiteral("  please punch card"));
    } else {
        f->RecordChanged = 1;
        f->ui->edAddCardID->setText(id);
    }
}

void startScan(TfrmCardHolder* f) {
    if (!g_scan) {
        g_scan = new ReaderScan;
        if (g_lister)
            g_scan->reader.setPortLister(g_lister);
        g_scan->reader.setReplyWaitMs(g_replyWait);
        QObject::connect(&g_scan->reader, &CardReader::cardRead, &g_scan->reader, &cardRead);
        QObject::connect(&g_scan->reader, &CardReader::activity, &g_scan->reader, [](bool on) {
            if (g_scan->lamp)
                g_scan->lamp->setOn(on);
            if (g_scan->form)
                g_scan->reader.setTarget(g_scan->form->currentCardNo());
        });
        QObject::connect(&g_scan->reader, &CardReader::searching, &g_scan->reader, [](const QString& device) {
            if (g_scan->panel1)
                g_scan->panel1->setText(QStringLiteral("  ") + device + QStringLiteral(" : Scaning MT650"));
        });
        QObject::connect(&g_scan->reader, &CardReader::found, &g_scan->reader, [](const QString&) {
            TfrmCardHolder* form = g_scan->form;
            if (!form)
                return;
            g_scan->lamp = new ReaderLamp(form->ui->sbMain);
            form->ui->sbMain->addWidget(g_scan->lamp);
            g_scan->panel1->setText(QStringLiteral("  please punch card"));
            setButtons(form, QStringLiteral("Stop"));
            setPanels(form, true);
            QApplication::restoreOverrideCursor();
        });
        QObject::connect(&g_scan->reader, &CardReader::notFound, &g_scan->reader, [] {
            TfrmCardHolder* form = g_scan->form;
            QApplication::restoreOverrideCursor();
            windUp(form);
            QMessageBox::information(form, QStringLiteral("system message"), QStringLiteral("can not find MT650"));
        });
        QObject::connect(&g_scan->reader, &CardReader::portLost, &g_scan->reader, [] {
            TfrmCardHolder* form = g_scan->form;
            g_scan->reader.stop();
            windUp(form);
            PlayErrorSound();
            QMessageBox::warning(form, QStringLiteral("system message"),
                                 GetMessageText(QStringLiteral("MT650PortLost"), CommonLanguageFile));
        });
    }
    g_scan->form = f;
    f->CardIDUpdated = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setPanels(f, false);
    f->ui->sbMain->clearMessage();
    g_scan->panel1 = new QLabel(QStringLiteral("Scaning MT650"), f->ui->sbMain);
    f->ui->sbMain->addWidget(g_scan->panel1, 1);
    g_scan->reader.setTarget(f->currentCardNo());
    if (f->ui->pcCard->currentWidget() == f->ui->tsEdit) {
        f->ui->edtCardID->setText(f->ui->edCardID->text());
        f->ui->edtCardID->show();
        f->ui->edtCardID->setFocus();
    } else {
        f->ui->edAddCardID->setFocus();
    }
    // The register's engine line is never searched, whichever register starts the scan.
    const QString engineDevice = EngineOrNone(f->engine()).SerialDevice();
    g_scan->reader.setEngineDevice([engineDevice] { return engineDevice; });
    g_scan->reader.start();
}

} // namespace

void SetCardReaderPortLister(CardReader::PortLister lister) {
    g_lister = std::move(lister);
    if (g_scan)
        g_scan->reader.setPortLister(g_lister);
}

void SetCardReaderReplyWait(int ms) {
    g_replyWait = ms;
    if (g_scan)
        g_scan->reader.setReplyWaitMs(ms);
}

void InstallCardToolHooks() {
    TfrmCardHolder::hooks.readerClick = [](TfrmCardHolder* f, QPushButton*) {
        if (g_scan && (g_scan->reader.running() || g_scan->reader.busy()))
            stopScan(f);
        else
            startScan(f);
    };
    TfrmCardHolder::hooks.readerStop = [](TfrmCardHolder* f) { stopScan(f); };
}
