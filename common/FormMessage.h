#pragma once

#include <QString>

class QWidget;

// The form layer's warning: the error sound, then a message box captioned "DesignSystem" with the
// [Message] text of key from the Common language file and, on a line of its own, the detail.
void WarnMessage(QWidget* parent, const QString& key, const QString& detail = QString());
// The same with "%1" of the text replaced by name (a file's, say).
void WarnMessageNaming(QWidget* parent, const QString& key, const QString& name, const QString& detail = QString());

// A form whose rows could not be read says so with the database's words instead of opening
// empty: "DatabaseReadError", the reason (the database's text, or why there is no connection).
void WarnRowsNotRead(QWidget* parent, const QString& reason);
