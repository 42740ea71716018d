/*
 * Fills a read-only dialog once, when it is first shown: the captions are translated, then the
 * disk figures and row counts are read and put into the panels. A failed reading does not stop the
 * others. Its warning comes at the end, when the panels already hold what could be read.
 */
#include "ui_SystemInformation.h"

#include "common/SystemInformation.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/SystemFigures.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

TfrmSystemInformation* frmSystemInformation = nullptr;

TfrmSystemInformation::TfrmSystemInformation(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmSystemInformation) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmSystemInformation::~TfrmSystemInformation() { delete ui; }

void TfrmSystemInformation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// Accepting and rejecting both end here, so the closing sound is played whichever way the dialog
// is left.
void TfrmSystemInformation::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TfrmSystemInformation::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    SystemFigures figures;
    SystemFigures::readDisk(QDir::currentPath(), &figures);
    ui->pnFree->setText(QString::number(figures.freeKBytes));
    ui->pnTotal->setText(QString::number(figures.totalKBytes));
    ui->pnCurrent->setText(ProgramFolder);
    const bool counted = SystemFigures::countRows(&figures);
    QLabel* const panels[] = {ui->pnFloorPlan, ui->pnController, ui->pnHolder, ui->pnFile};
    // The panels stand in the order of SystemFigures::tables(). A count of -1 gives a blank panel,
    // while an empty table shows 0.
    for (int i = 0; i < 4; ++i)
        panels[i]->setText(figures.rows.value(i, -1) >= 0 ? QString::number(figures.rows[i]) : QString());
    // Takes one cursor off Qt's override stack before a warning can open; with an empty stack the
    // call does nothing.
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
    if (!figures.diskRead)
        WarnMessage(this, QStringLiteral("DiskNotRead"), QDir::currentPath());
    if (!counted)
        WarnMessage(this, QStringLiteral("TableNotCounted"), figures.failedTable + QStringLiteral(": ") + figures.error);
}

void TfrmSystemInformation::FormClose() { PlayCloseSound(); }
