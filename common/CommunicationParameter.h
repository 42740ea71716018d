#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

namespace Ui {
class TfrmCommunicationParameter;
}

// Edits [RS485]: the serial port and the line timing. The engine reads them when it is created,
// so they take effect at the next start.
class TfrmCommunicationParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCommunicationParameter(QWidget* owner = nullptr);
    ~TfrmCommunicationParameter() override;

    Ui::TfrmCommunicationParameter* ui;

    const QString Section = QStringLiteral("RS485");
    const QString PortKey = QStringLiteral("Port");
    const QString BaudKey = QStringLiteral("Baud");
    const QString RxTimeOutKey = QStringLiteral("RxTimeOut");
    const QString RxDelayKey = QStringLiteral("RxDelay");
    const QString TxDelayKey = QStringLiteral("TxDelay");
    const QString PoolingDelayKey = QStringLiteral("PoolingDelay");
    // The values as read on create; a box that holds no number in range keeps its value.
    int Port = 1;
    QString Baud;
    int RxTimeOut = 200;
    int RxDelay = 2;
    int TxDelay = 2;
    int PoolingDelay = 30;

    // The communication engine's window, shown by a click on the monitor image (set by the
    // opener when the engine exists).
    static QPointer<QWidget> EngineWindow;

    void FormShow();
    void ShowCommunicationSettings();
    bool SaveCommunicationSettings();
    void btnOkClick();
    void imgMonitorClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TfrmCommunicationParameter* frmCommunicationParameter;
