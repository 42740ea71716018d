#pragma once

#include <QString>

class QWidget;

// Key-by-key writes of one settings section for the settings dialogs: the first failed write
// stops the rest, and its reason is kept, so a dialog never reports as saved what was not.
class SettingsWrites {
public:
    explicit SettingsWrites(QString section) : m_section(std::move(section)) {}

    // Writes one key; false (and nothing more is written) once a write has failed.
    bool operator()(const QString& key, const QString& value);
    // Writes a typed text; once it is in the file, *running takes it as the file holds it (without
    // the half character a field's length limit can leave).
    bool text(const QString& key, const QString& value, QString* running);
    // Records a failure met outside write(), e.g. a password that cannot be sealed.
    void fail(const QString& error);

    bool ok() const { return m_error.isNull(); }
    const QString& error() const { return m_error; }

private:
    QString m_section;
    QString m_error;
};

// The settings dialogs' messages, with the error sound.
void ShowSettingsNotSaved(QWidget* parent, const QString& error);
void ShowNotWholeNumber(QWidget* parent, const QString& text);

// A whole number typed in a box (spaces around it allowed); false when it is not one.
bool ReadWholeNumber(const QString& text, int* value);
