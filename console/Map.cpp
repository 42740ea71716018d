/*
 * Lets the user edit the name, description and picture of one plan, working on copies until OK.
 * The constructor fills the fields from the plan, picture changes touch only PictureFile and the
 * preview, and OK writes the three values back together. Cancel rejects and leaves the plan as it
 * was. A chosen file reaches PictureFile only through TakePicture, after PlanPictures::Check has
 * accepted it.
 */
#include "ui_Map.h"
#include "console/Map.h"

#include "common/FileDialogs.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/PlanObjects.h"
#include "console/PlanRows.h"

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>

TfrmMap* frmMap = nullptr;

TfrmMap::TfrmMap(QWidget* owner) : TPlanDialog(owner), ui(new Ui::TfrmMap) {
    build();
}

TfrmMap::TfrmMap(UnitDesign* plan) : TPlanDialog(nullptr), ui(new Ui::TfrmMap), Plan(plan) {
    build();
    if (!plan)
        return;
    // The stored path is kept even when the picture cannot be read, so pressing OK without a new
    // choice does not lose it.
    PictureFile = plan->MapFile;
    ui->edName->setText(plan->MapName);
    ui->edDescription->setText(plan->Description);
    const QImage image = PlanPictures::Read(PictureFile);
    if (!image.isNull()) // a picture that cannot be read leaves no preview
        ui->imgPic->setPixmap(QPixmap::fromImage(image));
}

void TfrmMap::build() {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    connect(ui->btnPicture, &QPushButton::clicked, this, &TfrmMap::btnPictureClick);
    connect(ui->btnClear, &QPushButton::clicked, this, &TfrmMap::btnClearClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmMap::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmMap::~TfrmMap() {
    delete ui;
}

void TfrmMap::FormShow() {
    PaintControl(ui->edName, EditColor);
    PaintControl(ui->edDescription, EditColor);
    // Stays 0 unless OK sets it to 1, so a cancel cannot pass on the result of an earlier showing.
    DialogResult = 0;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmMap::FormClose() {
    PlayCloseSound();
}

bool TfrmMap::TakePicture(const QString& fileName) {
    QString key;
    switch (PlanPictures::Check(fileName, PlanRows::MapFileWidth)) {
    case PlanPictures::Verdict::Ok:
        break;
    case PlanPictures::Verdict::PathTooLong:
        key = QStringLiteral("PicturePathTooLong");
        break;
    case PlanPictures::Verdict::TooLarge:
        key = QStringLiteral("PictureTooLarge");
        break;
    case PlanPictures::Verdict::Missing:
    case PlanPictures::Verdict::NotImage:
        key = QStringLiteral("PictureNotReadable");
        break;
    }
    // An empty key stands for the Ok verdict. A refusal returns before PictureFile and the preview
    // are touched, so the earlier picture stays.
    if (!key.isEmpty()) {
        PlayErrorSound();
        QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                             GetMessageText(key, CommonLanguageFile) + u'\n' + fileName);
        return false;
    }
    PictureFile = fileName;
    ui->imgPic->setPixmap(QPixmap::fromImage(PlanPictures::Read(fileName)));
    return true;
}

void TfrmMap::btnPictureClick() {
    QStringList patterns;
    // The filter follows the image formats Qt can read at run time: with png and jpg it becomes
    // (*.png *.jpg).
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString fileName =
        FileDialogs::OpenFileName(this, PictureFile, QStringLiteral("(%1)").arg(patterns.join(u' ')));
    if (!fileName.isEmpty())
        TakePicture(fileName);
}

void TfrmMap::btnClearClick() {
    PictureFile.clear();
    ui->imgPic->setPixmap(ui->imgFree->pixmap());
    ui->imgPic->clear();
}

void TfrmMap::btnOkClick() {
    // Plan is a QPointer and turns null if the plan is destroyed while the dialog is open; nothing
    // is written then, yet the dialog still ends with 1.
    if (Plan) {
        Plan->MapName = ui->edName->text();
        Plan->Description = ui->edDescription->text();
        Plan->MapFile = PictureFile;
    }
    DialogResult = 1;
    accept();
}
