#pragma once

#include "common/OperatorConfirm.h"

// File > Exit: the ID and password of an operator whose level has the SystemExit right (any such
// operator, not only the one logged in) confirm the stop of the system.
class TfrmSystemExit : public TOperatorConfirm {
    Q_OBJECT
public:
    explicit TfrmSystemExit(QWidget* owner = nullptr);
};

extern TfrmSystemExit* frmSystemExit;
