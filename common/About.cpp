/*
 * Shows the product's version and a panel that can be hidden. The first show event translates the
 * form, adds the version text and starts a 10 s timer. That timer and a left click on the icon
 * both go through imgIconClick(), which flips the panel. OK, like any other way of ending the
 * dialog, passes through done(), where the timer is stopped.
 */
#include "ui_About.h"

#include "common/About.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmAbout) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    tmrShow = new QTimer(this);
    tmrShow->setInterval(10000);
    const QPixmap logo(ProgramFolder + QStringLiteral("Logo.jpg"));
    // A Logo.jpg that is missing or unreadable gives a null pixmap, so the style's computer icon
    // takes its place. A 128x64 logo becomes 64x32 here and 48x24 below, as its proportions are
    // kept.
    const QPixmap icon = logo.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64)
                                       : logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->imgIcon->setPixmap(icon);
    ui->Image1->setPixmap(icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->lblKELMA1->setText(QStringLiteral("KELMA"));
    ui->lblKELMA2->setText(QStringLiteral("Web site : ") + QStringLiteral("www.kelma.example"));
    ui->lblKELMA3->setText(QStringLiteral("E-Mail : ") + QStringLiteral("service@kelma.example"));
    ui->imgIcon->installEventFilter(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmAbout::btnOkClick);
    connect(tmrShow, &QTimer::timeout, this, &TfrmAbout::tmrShowTimer);
}

TfrmAbout::~TfrmAbout() { delete ui; }

void TfrmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->imgIcon && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        imgIconClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// accept() and reject() both end here, so FormClose() runs whichever way the dialog is left.
void TfrmAbout::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TfrmAbout::FormShow() {
    // The plain word is put back before translation and the version added after it, so a repeated
    // call does not add the version twice.
    ui->lblVersion->setText(QStringLiteral("Version"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ui->lblVersion->setText(ui->lblVersion->text() + QLatin1String(VersionText));
    ui->moComments->setPlainText(ui->lblComments->property("caption").toString());
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
    tmrShow->start();
}

void TfrmAbout::imgIconClick() { ui->pnMark->setVisible(!ui->pnMark->isVisible()); }

void TfrmAbout::tmrShowTimer() { imgIconClick(); }

void TfrmAbout::btnOkClick() { accept(); }

void TfrmAbout::FormClose() {
    tmrShow->stop();
    PlayCloseSound();
}
