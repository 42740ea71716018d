// The forms of the program that the main window's menu entries open.
#include "console/MenuForms.h"

#include "common/DatabaseParameter.h"
#include "common/LanguageSelect.h"
#include "common/SystemUser.h"

void RegisterProgramForms() {
    RegisterMenuForm(QStringLiteral("mnuSystemUser"), [] { OpenForm(frmSystemUser); });
    RegisterMenuForm(QStringLiteral("mnuLanguageSelect"), [] { OpenForm(frmLanguageSelect); });
    RegisterMenuForm(QStringLiteral("mnuDatabaseParameter"), [] { OpenForm(frmDatabaseParameter); });
}
