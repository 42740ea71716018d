#include "common/SystemExit.h"

TfrmSystemExit* frmSystemExit = nullptr;

// The stop of the monitoring is confirmed only by an operator whose level has the Exit right.
TfrmSystemExit::TfrmSystemExit(QWidget* owner)
    : TOperatorConfirm(QStringLiteral("frmSystemExit"), QStringLiteral("System Exit"), QStringLiteral("SystemExit"),
                       owner, QStringLiteral("SystemExit")) {}
