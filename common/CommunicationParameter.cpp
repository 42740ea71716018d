/*
 * Edits the serial port, line settings and delays kept in the settings file. The constructor reads
 * them into the fields, each show copies the fields into the boxes, and OK writes the boxes back
 * through SaveCommunicationSettings(). A field changes only after its own write succeeded, so the
 * fields follow what is stored. The user's rights decide at each show whether OK is enabled, and a
 * click on the monitor image brings up the engine's window if there is one.
 */
#include "ui_CommunicationParameter.h"

#include "common/CommunicationParameter.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SettingsDialog.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyle>

TfrmCommunicationParameter* frmCommunicationParameter = nullptr;
QPointer<QWidget> TfrmCommunicationParameter::EngineWindow;

TfrmCommunicationParameter::TfrmCommunicationParameter(QWidget* owner)
    : QDialog(owner), ui(new Ui::TfrmCommunicationParameter) {
    ui->setupUi(this);
    ui->imgMonitor->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    ui->imgMonitor->setCursor(Qt::PointingHandCursor);
    ui->imgMonitor->installEventFilter(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmCommunicationParameter::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    Port = Settings::readInt(Section, PortKey, QStringLiteral("1"), 4);
    Baud = Settings::readText(Section, BaudKey, QStringLiteral("19200,e,8,1"), 29);
    RxTimeOut = Settings::readInt(Section, RxTimeOutKey, QStringLiteral("200"));
    RxDelay = Settings::readInt(Section, RxDelayKey, QStringLiteral("2"));
    TxDelay = Settings::readInt(Section, TxDelayKey, QStringLiteral("2"));
    PoolingDelay = Settings::readInt(Section, PoolingDelayKey, QStringLiteral("30"));
}

TfrmCommunicationParameter::~TfrmCommunicationParameter() { delete ui; }

void TfrmCommunicationParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmCommunicationParameter::FormShow() {
    CurrentUserRight = CheckUserRight(QStringLiteral("CommunicationParameter"));
    // Saving needs the bit with value 2: rights of 3 (binary 11) enable OK, while 1 or 4 leave the
    // dialog for viewing.
    ui->btnOk->setEnabled((CurrentUserRight & 2) != 0);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ShowCommunicationSettings();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmCommunicationParameter::ShowCommunicationSettings() {
    // Ports count from 1 and list entries from 0, so port 3 selects entry 2. A port of 0 or one
    // past the end of the list selects nothing (-1), which saving recognises.
    ui->cbRS485Port->setCurrentIndex(Port >= 1 && Port <= ui->cbRS485Port->count() ? Port - 1 : -1);
    ui->cbRS485Baud->setCurrentText(Baud);
    ui->edRS485TxDelay->setText(QString::number(TxDelay));
    ui->edRS485RxDelay->setText(QString::number(RxDelay));
    ui->edRS485TimeOut->setText(QString::number(RxTimeOut));
    ui->edRS485Delay->setText(QString::number(PoolingDelay));
}

bool TfrmCommunicationParameter::SaveCommunicationSettings() {
    // No entry chosen (a stored port outside the list) keeps the stored port rather than writing 0.
    const int index = ui->cbRS485Port->currentIndex();
    const int port = index >= 0 ? index + 1 : Port;
    const QString baud = ui->cbRS485Baud->currentText();
    // Text that is no whole number, or one outside low to high, yields the old value without a
    // message. With a TxDelay of 2, "20" gives 20 but "1500" gives 2 again. The old value itself
    // is not checked against the range.
    const auto inRange = [](const QString& text, int low, int high, int old) {
        int v = 0;
        return ReadWholeNumber(text, &v) && v >= low && v <= high ? v : old;
    };
    const int txDelay = inRange(ui->edRS485TxDelay->text(), 1, 1000, TxDelay);
    const int rxDelay = inRange(ui->edRS485RxDelay->text(), 1, 1000, RxDelay);
    const int rxTimeOut = inRange(ui->edRS485TimeOut->text(), 50, 10000, RxTimeOut);
    const int poolingDelay = inRange(ui->edRS485Delay->text(), 1, 30000, PoolingDelay);

    // The writes are tried one by one and judged together at the end. After a partial failure the
    // fields whose writes succeeded hold the new values and the others their former ones.
    SettingsWrites write(Section);
    if (write(PortKey, QString::number(port)))
        Port = port;
    if (write(BaudKey, baud))
        Baud = baud;
    if (write(TxDelayKey, QString::number(txDelay)))
        TxDelay = txDelay;
    if (write(RxDelayKey, QString::number(rxDelay)))
        RxDelay = rxDelay;
    if (write(RxTimeOutKey, QString::number(rxTimeOut)))
        RxTimeOut = rxTimeOut;
    if (write(PoolingDelayKey, QString::number(poolingDelay)))
        PoolingDelay = poolingDelay;
    if (!write.ok()) {
        ShowSettingsNotSaved(this, write.error());
        return false;
    }
    return true;
}

// The edit is logged before saving, so an attempt that fails is on record as well. The dialog then
// stays open with the typed values for another try.
void TfrmCommunicationParameter::btnOkClick() {
    LogUserEdit(QStringLiteral("CommunicationParameter"));
    if (SaveCommunicationSettings())
        accept();
}

void TfrmCommunicationParameter::imgMonitorClick() {
    // The QPointer becomes null when the window is destroyed, so a click after that, or before one
    // was set, does nothing.
    if (EngineWindow) {
        EngineWindow->show();
        EngineWindow->raise();
    }
}

bool TfrmCommunicationParameter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->imgMonitor && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        imgMonitorClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCommunicationParameter::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
