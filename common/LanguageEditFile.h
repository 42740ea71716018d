#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>

#include <memory>

// One language file as the language editor sees it: its sections with their titles, the keys of
// a section, and each value split into caption and hint. A write changes one line only and keeps
// the file's own encoding; every other line stays as it was, byte for byte.
class LanguageEditFile {
public:
    // Opens the file; false with the reason when it cannot be read (the object stays empty).
    bool open(const QString& path, QString* error = nullptr);
    bool isOpen() const { return m_ini != nullptr; }
    const QString& path() const { return m_path; }
    // Whether the file is not UTF-8 and is read and written as an 8-bit file of its own encoding.
    // The last open() refused the file for its size.
    bool tooLarge() const { return m_tooLarge; }
    bool foreignEncoding() const { return m_ini && m_ini->encoding() == IniFile::Encoding::Latin1; }

    QStringList sections() const;
    // The section's "Title" value; empty when it has none.
    QString title(const QString& section) const;
    QStringList keys(const QString& section) const;
    QString value(const QString& section, const QString& key) const;

    // Writes caption (and ",hint" when hasHint) under the key. Refuses an empty section or key,
    // a key the section does not have (the editor does not add keys), and text the file's
    // encoding cannot hold; the file is unchanged whenever false is returned.
    enum class Saved { Ok, NoKey, NotEncodable, WriteFailed };
    Saved save(const QString& section, const QString& key, const QString& caption, const QString& hint, bool hasHint,
               QString* error = nullptr);

    // A value "caption,hint": the text before the first comma, and all the rest.
    struct Split {
        QString caption;
        QString hint;
        bool hasHint = false;
    };
    static Split splitValue(const QString& value);
    static QString joinValue(const QString& caption, const QString& hint, bool hasHint);
    // A comma separates caption and hint in the file: one typed or pasted into a field becomes
    // a full stop.
    static QString fieldText(const QString& text);
    // The text of a field after an edit that turned before into after: only what the edit put in
    // (the part of after between what it shares with before at either end) goes through
    // fieldText, so a comma the field already held (a hint's second comma) stays.
    static QString editedText(const QString& before, const QString& after);

private:
    QString m_path;
    bool m_tooLarge = false;
    std::unique_ptr<IniFile> m_ini;
};
