#include "common/SettingsDialog.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"

#include <QMessageBox>

bool SettingsWrites::operator()(const QString& key, const QString& value) {
    if (!ok())
        return false;
    QString error;
    if (Settings::write(m_section, key, value, &error))
        return true;
    // With no reason given, the key's name is kept, so the message can still show which write
    // failed.
    fail(error.isEmpty() ? key : error);
    return false;
}

bool SettingsWrites::text(const QString& key, const QString& value, QString* running) {
    const QString stored = TextWidth::whole(value);
    if (!(*this)(key, stored))
        return false;
    *running = stored;
    return true;
}

// ok() tests for a null string, so a null reason is stored as an empty one and still counts as a
// failure. Later failures leave the first reason in place.
void SettingsWrites::fail(const QString& error) {
    if (ok())
        m_error = error.isNull() ? QStringLiteral("") : error;
}

void ShowSettingsNotSaved(QWidget* parent, const QString& error) {
    PlayErrorSound();
    QMessageBox::warning(parent, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                         GetMessageText(QStringLiteral("SettingsNotSaved"), CommonLanguageFile) + u'\n' + error);
}

void ShowNotWholeNumber(QWidget* parent, const QString& text) {
    PlayErrorSound();
    QMessageBox::warning(parent, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                         GetMessageText(QStringLiteral("NotWholeNumber"), CommonLanguageFile).arg(text));
}

bool ReadWholeNumber(const QString& text, int* value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // On failure *value keeps what the caller put there; "12.5" and an empty text both fail.
    if (ok)
        *value = v;
    return ok;
}
