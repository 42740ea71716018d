#pragma once

#include <QString>

namespace Paths {

// A path from the settings file in our form: "\" separators become "/", and a Windows drive
// default such as "C:\IOData\" is placed under the user's home folder ("~/IOData/").
QString fromSetting(const QString& value);

// The folder of the executable with a trailing "/"; tests may point it elsewhere.
QString programFolder();
void setProgramFolderForTests(const QString& folder);

} // namespace Paths
