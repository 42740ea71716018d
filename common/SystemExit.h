#pragma once

#include "common/OperatorConfirm.h"

// File > Exit: an operator's ID and password (any operator's) confirm the stop of the system.
class TfrmSystemExit : public TOperatorConfirm {
    Q_OBJECT
public:
    explicit TfrmSystemExit(QWidget* owner = nullptr);
};

extern TfrmSystemExit* frmSystemExit;
