/*
 * Connects the card reader to the card register: a button click starts or stops a scan, and the
 * reader's signals are turned into calls on the form. One ReaderScan, made on the first start,
 * serves whichever register started the latest scan. Each activity signal hands the reader the
 * form's current card number, and cardRead later compares the number that comes back with the row
 * then shown before it stores an ID.
 */
#include "holders/CardToolHooks.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/CardHolder.h"
#include "holders/CardReader.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {

// One scan: the reader and the register it reads for. The register shows the scan itself.
struct ReaderScan {
    CardReader reader;
    // Turns null when the register is destroyed, so a signal that arrives afterwards finds no form
    // to call.
    QPointer<TfrmCardHolder> form;
};
// Created by the first startScan and reused by later ones, so the signals are connected once and a
// card is not handled twice.
ReaderScan* g_scan = nullptr;
CardReader::PortLister g_lister;
int g_replyWait = CardReaderPort::DefaultReplyWaitMs;

void windUp(TfrmCardHolder* f) {
    if (g_scan && f)
        f->readerEnded();
}

// Checks busy() as well as running(), because the thread may still be leaving its loop after the
// run flag was cleared. The form is told before the wait, and readerEnded follows only once the
// thread has ended.
void stopScan(TfrmCardHolder* f) {
    if (!g_scan || (!g_scan->reader.running() && !g_scan->reader.busy()))
        return;
    if (f)
        f->readerStopping();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_scan->reader.stop();
    windUp(f);
    QApplication::restoreOverrideCursor();
}

void cardRead(const QString& id, int target) {
    TfrmCardHolder* f = g_scan ? g_scan->form.data() : nullptr;
    if (!f)
        return;
    // On the edit page the ID goes straight into the table; otherwise it is only handed to the
    // form and nothing is stored here.
    if (f->readerOnEditPage()) {
        // Only into the holder the card was read for: a row changed meanwhile gets nothing.
        if (target <= 0 || target != f->currentCardNo()) {
            qCInfo(lcHolders) << "card ID read for another holder dropped";
            PlayErrorSound();
            f->readerStatus(QStringLiteral("  ") + GetMessageText(QStringLiteral("CardReadDropped"), CommonLanguageFile));
            return;
        }
        QString error;
        if (!StoreReaderCardId(target, id, &error)) {
            qCWarning(lcHolders) << "card ID not stored:" << error;
            PlayErrorSound();
            return;
        }
        // Shown only after the table holds the ID, so the form never displays a value whose write
        // failed.
        f->cardIdStored(id);
        f->readerStatus(QStringLiteral("  please punch card"));
    } else {
        f->readerAddCardId(id);
    }
}

void startScan(TfrmCardHolder* f) {
    if (!g_scan) {
        g_scan = new ReaderScan;
        if (g_lister)
            g_scan->reader.setPortLister(g_lister);
        g_scan->reader.setReplyWaitMs(g_replyWait);
        // The reader as context object makes the handlers run in its thread, the GUI thread,
        // although the reading thread emits the signals.
        QObject::connect(&g_scan->reader, &CardReader::cardRead, &g_scan->reader, &cardRead);
        QObject::connect(&g_scan->reader, &CardReader::activity, &g_scan->reader, [](bool on) {
            if (!g_scan->form)
                return;
            g_scan->form->readerBlink(on);
            // Follows the operator from row to row. If the row changes from 12 to 13 while a card
            // is being read, the read still carries 12 and cardRead drops it.
            g_scan->reader.setTarget(g_scan->form->currentCardNo());
        });
        QObject::connect(&g_scan->reader, &CardReader::searching, &g_scan->reader, [](const QString& device) {
            if (g_scan->form)
                g_scan->form->readerStatus(QStringLiteral("  ") + device + QStringLiteral(" : Scaning MT650"));
        });
        QObject::connect(&g_scan->reader, &CardReader::found, &g_scan->reader, [](const QString&) {
            TfrmCardHolder* form = g_scan->form;
            if (!form)
                return;
            form->readerFound();
            // Takes back the wait cursor set by startScan: the search is over while scanning goes
            // on.
            QApplication::restoreOverrideCursor();
        });
        QObject::connect(&g_scan->reader, &CardReader::notFound, &g_scan->reader, [] {
            TfrmCardHolder* form = g_scan->form;
            // Cursor and form are put back before the message box, which holds this handler until
            // the user closes it.
            QApplication::restoreOverrideCursor();
            windUp(form);
            QMessageBox::information(form, QStringLiteral("system message"), QStringLiteral("can not find MT650"));
        });
        QObject::connect(&g_scan->reader, &CardReader::portLost, &g_scan->reader, [] {
            TfrmCardHolder* form = g_scan->form;
            // Waits for the thread to end, so the form is wound up after the port is closed.
            g_scan->reader.stop();
            windUp(form);
            PlayErrorSound();
            QMessageBox::warning(form, QStringLiteral("system message"),
                                 GetMessageText(QStringLiteral("MT650PortLost"), CommonLanguageFile));
        });
    }
    g_scan->form = f;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->readerSearchBegins();
    // Set before start(), so that a card read early already carries the right holder.
    g_scan->reader.setTarget(f->currentCardNo());
    // The register's engine line is never searched, whichever register starts the scan.
    const QString engineDevice = EngineOrNone(f->engine()).SerialDevice();
    // Captures the device name by value, so the reader does not depend on the form or its engine
    // staying alive.
    g_scan->reader.setEngineDevice([engineDevice] { return engineDevice; });
    g_scan->reader.start();
}

} // namespace

// Keeps the lister for a scan object not made yet and also passes it to an existing one.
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
        // A click while the old thread is still ending waits for it instead of starting a second
        // scan.
        if (g_scan && (g_scan->reader.running() || g_scan->reader.busy()))
            stopScan(f);
        else
            startScan(f);
    };
    TfrmCardHolder::hooks.readerStop = [](TfrmCardHolder* f) { stopScan(f); };
}
