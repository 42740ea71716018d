#pragma once

// The card file: card holders' card data carried in and out of table Card as a profile-format
// text file with one section [Card], a FORMAT line and one key per card number ("%06d").
// Neither job talks to a controller or touches the access rows (CardGroup).

#include <QString>

#include <functional>

class CardFile {
public:
    static constexpr int MaxCardNo = 2000;
    static constexpr int ValueLimit = 99; // a longer value is malformed

    static QString section() { return QStringLiteral("Card"); }
    static QString formatText() { return QStringLiteral("EN,PIN,1,CARD ID   ,WORK NO ,HOLDER"); }
    // "~/Card.txt".
    static QString defaultPath();

    // One entry's fields as the file holds them.
    struct Entry {
        int enabled = 0;
        int pin = 0;
        QString cardId; // empty: the stored value is kept
        QString staff;
        QString holder; // runs to the end of the value, commas included
    };
    // The value written for a card: EN, PIN ("%04d"), "1", card ID, staff, holder, each trimmed.
    static QString formatEntry(const QVariant& enabled, const QVariant& pin, const QString& cardId,
                               const QString& staff, const QString& holder);
    enum class Parse { Absent, Ok, Malformed };
    // Splits a value at its first five commas. Absent for 2 characters or fewer; Malformed when
    // the value is longer than ValueLimit, EN is not 0 or 1, the PIN not a number 0..9999, the
    // card ID not hexadecimal digits, a field wider than its column (card ID 10, staff 16,
    // holder 20 UTF-16 units) or a field holding a control character (a NUL, an escape) or half
    // a character.
    static Parse parseEntry(const QString& value, Entry* out);

    struct Result {
        bool ok = true;
        int count = 0;      // entries written or imported
        int skipped = 0;    // malformed entries left out of an import
        QString messageKey; // [Message] key of what went wrong, when !ok
        QString detail;     // the file name or the database's text
    };
    using Progress = std::function<void(int position)>;

    // Why a file must not be written (the settings file, a language file); empty when it may.
    static QString protectedFile(const QString& path);

    // Writes the cards of start..end (start > end: none) into the file, after the FORMAT line.
    static Result exportCards(const QString& path, int start, int end, const Progress& progress = {});
    // Reads the entries of start..end from the file into table Card, in one transaction: a file
    // with another FORMAT line or that is not UTF-8 (or UTF-16) text is refused before anything
    // is written; a malformed entry is skipped whole and counted. The file is read in pieces and
    // no more than a bounded part of any line is held, however long the line.
    static Result importCards(const QString& path, int start, int end, const Progress& progress = {});
};
