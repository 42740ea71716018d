#pragma once

#include "common/OperatorConfirm.h"

// File > Logout: an operator's ID and password (any operator's) confirm the logout.
class TfrmLogout : public TOperatorConfirm {
    Q_OBJECT
public:
    explicit TfrmLogout(QWidget* owner = nullptr);
};

extern TfrmLogout* frmLogout;
