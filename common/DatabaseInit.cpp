#include "common/DatabaseInit.h"

TfrmDatabaseInit* frmDatabaseInit = nullptr;

TfrmDatabaseInit::TfrmDatabaseInit(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("frmDatabaseInit")); }

bool CheckDatabase(QString* error) {
    Q_UNUSED(error);
    return true;
}
