#pragma once

#include <QString>

class QWidget;

// The form layer's warning: the error sound, then a message box captioned "DesignSystem" with the
// [Message] text of key from the Common language file and, on a line of its own, the detail.
void WarnMessage(QWidget* parent, const QString& key, const QString& detail = QString());
