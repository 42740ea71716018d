#pragma once

#include <QString>

class QWidget;

// The messages of the record and report forms: the Common language file's text of the key
// (with %1 filled by arg when given), the detail (a database's or file's reason) on a line of
// its own, under the system's message caption.
void ShowRecordError(QWidget* parent, const QString& key, const QString& detail = QString(),
                     const QString& arg = QString());
void ShowRecordInformation(QWidget* parent, const QString& key, const QString& arg = QString());
// Asks; true when the operator answers Yes.
bool AskRecordQuestion(QWidget* parent, const QString& key, const QString& arg = QString());
