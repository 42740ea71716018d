#pragma once

#include "common/SchemaCheck.h"

#include <QDialog>
#include <QString>

#include <cstdint>

namespace Ui {
class TfrmDatabaseInit;
}

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The wait window shown while the schema is checked at start-up, and while the code tables take
// the names of a newly chosen language.
class TfrmDatabaseInit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseInit(QWidget* owner = nullptr);
    ~TfrmDatabaseInit() override;

    void FormShow();
    void btnSkipClick();

    // The check with its progress, Skip and the first-start converter wait. False with the error.
    bool CheckDatabase(QString* error);
    // The rename pass of the code tables. False with the error.
    bool ModifyDatabase(QString* error);

    // While the connection is awaited: keeps the window painted; false once Skip was pressed.
    bool ConnectionWait();

    QPlainTextEdit* moList() const;
    QProgressBar* pbDB() const;
    QPushButton* btnSkip() const;

    uint8_t SkipFlag = 0;
    uint8_t FirstRunFlag = 0;
    QString CheckPrefix;
    QString CreatePrefix;
    QString ModifyPrefix;
    // How long the first start waits for the RS485 converter.
    int ConverterWaitMs = 15000;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void pump();
    void converterWait();
    void centreOnMainWindow();
    void chooseLogo();

    Ui::TfrmDatabaseInit* ui;
    bool m_shown = false;
};

extern TfrmDatabaseInit* frmDatabaseInit;

// The schema check's settings as the program has them: DBType, the Common language file, the
// program folder, the operators' initial passwords ([System] InitialPassword1..3) and the
// progress prefixes.
SchemaCheck::Options SchemaOptionsFromSettings();

// Verifies, creates, seeds and upgrades every table on adoConn. False with the database's error.
bool CheckDatabase(QString* error);
// Rewrites the names of the code tables from the current Common language file.
bool ModifyDatabase(QString* error);
