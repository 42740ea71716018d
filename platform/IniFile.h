#pragma once

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

// Reader and writer of Windows profile-format files ("ORVALE.ini", the language files).
// Section and key names match without regard to case; the first match wins; a value is the
// text after the first "=", trimmed. Every call goes to the file (a parsed copy is reused
// only while the file's size and modification time are unchanged), so a write is visible to
// the next read at once. Writes replace one line and keep the rest of the file and its order.
class IniFile {
public:
    // How the file's bytes are read as text. Utf8 is the program's own form; Latin1 reads any
    // other 8-bit file one byte per character, so that such a file is written back in its own
    // encoding, byte for byte where nothing changed.
    enum class Encoding { Utf8, Latin1 };

    // Files are read whole; one bigger than maxBytes reads as missing and is not written.
    static constexpr qint64 DefaultMaxBytes = 4 * 1024 * 1024;

    explicit IniFile(QString path, Encoding encoding = Encoding::Utf8, qint64 maxBytes = DefaultMaxBytes);

    const QString& path() const { return m_path; }
    // The file is there but bigger than the limit.
    bool tooLarge() const;
    Encoding encoding() const { return m_encoding; }

    // The encoding a file's bytes call for: Utf8 for valid UTF-8 (with or without a byte-order
    // mark), Latin1 for any other 8-bit text.
    static Encoding detectEncoding(const QByteArray& bytes);
    // A file's bytes as a reader in that encoding sees them: a UTF-16 file (by its mark or its zero
    // bytes) as UTF-16, a UTF-8 byte-order mark dropped.
    static QString decode(QByteArray bytes, Encoding encoding);

    // The stored value, or def when the file, section or key is missing. limit > 0 cuts the
    // value to that many characters, as a fixed-size reader buffer would.
    QString readString(const QString& section, const QString& key, const QString& def = QString(),
                       int limit = 0) const;
    bool hasKey(const QString& section, const QString& key) const;

    // Writes one key; creates the section or the file when needed. False when nothing was written
    // (also when the value cannot be written in the file's encoding); the file is then unchanged.
    bool writeString(const QString& section, const QString& key, const QString& value, QString* error = nullptr);
    // Several keys of one section in one rewrite of the file, each as writeString would write
    // it; keys new to the section follow its last key in the order given.
    bool writeStrings(const QString& section, const QList<QPair<QString, QString>>& values,
                      QString* error = nullptr);

    // One line of the format as every read sees it: a section header (its name), a key line (key
    // and value, both trimmed) or anything else. For readers that go through a file themselves.
    enum class LineKind { Header, Key, Other };
    static LineKind classifyLine(const QString& line, QString* name, QString* value);

    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Drops every cached parse (tests that rewrite files within one clock tick).
    static void clearCache();

private:
    QString m_path;
    Encoding m_encoding = Encoding::Utf8;
    qint64 m_maxBytes = DefaultMaxBytes;
};
