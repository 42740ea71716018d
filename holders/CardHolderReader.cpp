// The register's side of the desktop card reader's scan: what the scan shows on the register.
#include "ui_CardHolder.h"
#include "holders/CardHolder.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QLabel>
#include <QPainter>

// The activity indicator: a small circle on the register's status bar that changes colour once
// per reading cycle.
class CardReaderLamp : public QWidget {
public:
    explicit CardReaderLamp(QWidget* parent) : QWidget(parent) {
        // The circle takes the bar's height less 6 pixels but never goes under 6: a bar of 23
        // gives 17, a bar of 8 gives 6.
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
        // When off it is painted in the window colour, so it blends into the bar instead of being
        // hidden, and the layout does not shift.
        p.setBrush(m_on ? QColor(Qt::blue) : palette().color(QPalette::Window));
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    bool m_on = false;
};

namespace {

void setReaderButtons(Ui::TfrmCardHolder* ui, const QString& caption) {
    ui->btnMT650_1->setText(caption);
    ui->btnMT650_2->setText(caption);
}

void setReaderPanels(Ui::TfrmCardHolder* ui, bool enabled) {
    ui->pnCard->setEnabled(enabled);
    ui->pnCtrl->setEnabled(enabled);
}

} // namespace

bool TfrmCardHolder::readerOnEditPage() const { return ui->pcCard->currentWidget() == ui->tsEdit; }

void TfrmCardHolder::readerSearchBegins() {
    // Cleared at the start so that readerEnded reads the grid again only for an ID stored during
    // this scan.
    CardIDUpdated = 0;
    setReaderPanels(ui, false);
    // A temporary message covers widgets added with addWidget, so the mode text must go before the
    // status label can be seen.
    ui->sbMain->clearMessage();
    // A label left from an earlier scan is removed first; deleting null does nothing.
    delete m_readerStatus;
    m_readerStatus = new QLabel(QStringLiteral("Scaning MT650"), ui->sbMain);
    ui->sbMain->addWidget(m_readerStatus, 1);
    if (readerOnEditPage()) {
        ui->edtCardID->setText(ui->edCardID->text());
        ui->edtCardID->show();
        ui->edtCardID->setFocus();
    } else {
        ui->edAddCardID->setFocus();
    }
}

// Safe to call at any time: without a label the text is dropped.
void TfrmCardHolder::readerStatus(const QString& text) {
    if (m_readerStatus)
        m_readerStatus->setText(text);
}

void TfrmCardHolder::readerFound() {
    // Replaces the lamp if the reader is found again, so that the bar holds only one.
    delete m_readerLamp;
    m_readerLamp = new CardReaderLamp(ui->sbMain);
    ui->sbMain->addWidget(m_readerLamp);
    readerStatus(QStringLiteral("  please punch card"));
    setReaderButtons(ui, QStringLiteral("Stop"));
    setReaderPanels(ui, true);
}

void TfrmCardHolder::readerBlink(bool on) {
    if (m_readerLamp)
        m_readerLamp->setOn(on);
}

void TfrmCardHolder::readerStopping() { setReaderPanels(ui, false); }

// Undoes what the scan put on the register.
void TfrmCardHolder::readerEnded() {
    delete m_readerLamp;
    delete m_readerStatus;
    // Both pointers must be null again, since readerBlink and readerStatus test them and a late
    // call would otherwise reach a deleted widget.
    m_readerLamp = nullptr;
    m_readerStatus = nullptr;
    ui->sbMain->showMessage(GetMessageText(FormMode == 2 ? QStringLiteral("Edit_Mode") : QStringLiteral("View_Mode"),
                                           CommonLanguageFile));
    setReaderButtons(ui, QStringLiteral("MT650"));
    setReaderPanels(ui, true);
    Delay(100);
    // The last ID read stands in the card-ID field; the register shows what is stored now.
    ui->edtCardID->hide();
    if (CardIDUpdated)
        refreshView();
}

// Only fills the field and marks the record as changed; the card is stored when Add is clicked.
void TfrmCardHolder::readerAddCardId(const QString& cardId) {
    RecordChanged = 1;
    ui->edAddCardID->setText(cardId);
}
