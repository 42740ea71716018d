/*
 * Shows the record forms' message boxes, each with its sound first and its text looked up by key.
 */
#include "records/RecordMessages.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QMessageBox>

namespace {

QString textOf(const QString& key, const QString& arg) {
    QString text = GetMessageText(key, CommonLanguageFile);
    // A key without a text is shown itself, so the box is never blank.
    if (text.isEmpty())
        text = key;
    // Tests for null, not empty: an empty but non-null argument still replaces %1.
    return arg.isNull() ? text : text.arg(arg);
}

QString caption() { return GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile); }

} // namespace

void ShowRecordError(QWidget* parent, const QString& key, const QString& detail, const QString& arg) {
    PlayErrorSound();
    QString text = textOf(key, arg);
    if (!detail.isEmpty())
        text += u'\n' + detail;
    QMessageBox::warning(parent, caption(), text);
}

void ShowRecordInformation(QWidget* parent, const QString& key, const QString& arg) {
    PlayOkSound();
    QMessageBox::information(parent, caption(), textOf(key, arg));
}

bool AskRecordQuestion(QWidget* parent, const QString& key, const QString& arg) {
    PlayQuestionSound();
    // No is the default button, so pressing Enter straight away does not confirm.
    return QMessageBox::question(parent, caption(), textOf(key, arg), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
