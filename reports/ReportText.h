#pragma once

#include <QString>

// Messages of the report layer from the [Message] section of the common language file, with the
// English text when the file lacks the key; "%1" in the text takes arg.
QString ReportMessage(const char* key, const QString& arg = QString());
