#include "common/SystemExit.h"

TfrmSystemExit* frmSystemExit = nullptr;

TfrmSystemExit::TfrmSystemExit(QWidget* owner)
    : TOperatorConfirm(QStringLiteral("frmSystemExit"), QStringLiteral("System Exit"), QStringLiteral("SystemExit"),
                       owner) {}
