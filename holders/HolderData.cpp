/*
 * Fills a read-only window with one holder's row and photo. The first show event runs FormShow,
 * which looks up the card number in DialogValue, so that value must be set before the window is
 * shown. A failed read is reported, and the window still opens with a substitute picture.
 */
#include "ui_HolderData.h"
#include "holders/HolderData.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/HolderPhoto.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>

TfrmHolderData* frmHolderData = nullptr;

TfrmHolderData::TfrmHolderData(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmHolderData) {
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar buttons and only the title is added back, so
    // btnClose is the visible way out.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, Qt::white);
        e->setPalette(p);
    }
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmHolderData::~TfrmHolderData() { delete ui; }

void TfrmHolderData::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the same window again does not read the holder again, even if DialogValue has
    // changed since.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmHolderData::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QString photo;
    QString error;
    if (!ConnectionReady(&error)) {
        WarnRowsNotRead(this, error);
    } else {
        QSqlQuery q = frmSysLib->adoDB();
        // The LEFT JOIN keeps a holder whose department number has no Department row; the
        // department name is then NULL and shows as empty. An inner join would find no holder at
        // all.
        q.prepare(QStringLiteral("SELECT Card.CardNo, Card.Staff, Card.Holder, Card.Site, Department.DepartmentName, "
                                 "Card.Photo, Card.UserDefinable1, Card.UserDefinable2 FROM Card LEFT JOIN Department "
                                 "ON Card.DepartmentNo = Department.DepartmentNo WHERE Card.CardNo = :CardNo"));
        q.bindValue(QStringLiteral(":CardNo"), DialogValue);
        if (!q.exec()) {
            qCWarning(lcHolders) << "holder" << DialogValue << "not read:" << q.lastError().text();
            WarnRowsNotRead(this, q.lastError().text());
        } else if (q.next()) {
            // Indexes follow the column order of the SELECT; 5 is the photo path, which goes to
            // the picture and not to a text field.
            const auto text = [&q](int i) { return q.value(i).toString().trimmed(); };
            ui->edCardNo->setText(text(0));
            ui->edStaff->setText(text(1));
            ui->edHolder->setText(text(2));
            ui->edSite->setText(text(3));
            ui->edDepartment->setText(text(4));
            photo = text(5);
            ui->edDefine1->setText(text(6));
            ui->edDefine2->setText(text(7));
        }
    }
    // Reached on failure and for an unknown card number too; photo is then empty and the no-photo
    // picture is shown.
    ui->imgPhoto->setPixmap(HolderPhoto::picture(photo, ui->imgPhoto->size()));
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmHolderData::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
