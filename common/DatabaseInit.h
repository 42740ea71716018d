#pragma once

#include <QDialog>
#include <QString>

// The wait window shown while the schema is checked at start-up.
class TfrmDatabaseInit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseInit(QWidget* owner = nullptr);
};

extern TfrmDatabaseInit* frmDatabaseInit;

// Verifies, creates, seeds and upgrades every table on adoConn. False with the database's error.
bool CheckDatabase(QString* error);
