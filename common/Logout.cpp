/*
 * Gives the shared operator confirmation its logout form name, caption and log tag.
 */
#include "common/Logout.h"

TfrmLogout* frmLogout = nullptr;

TfrmLogout::TfrmLogout(QWidget* owner)
    : TOperatorConfirm(QStringLiteral("frmLogout"), QStringLiteral("Logout"), QStringLiteral("Logout"), owner) {}
