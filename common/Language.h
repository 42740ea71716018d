#pragma once

#include <QFont>
#include <QString>

class QWidget;

// The language engine: one program-wide current file and section, used from the GUI thread.
// Components are marked for translation by their "Tag" property: bit value 1 takes the caption,
// bit value 2 the hint; a form whose Tag is 1 takes its title from key "Title".

void OpenLanguage(QWidget* form, const QString& fileName);
void OpenLanguageSection(const QString& section, const QString& fileName);
void CloseLanguage();

// Translates the remembered form. False when [System] FontSize or Charset is not a whole number:
// what was applied before stays and nothing after it is applied.
bool TranslateForm();

QString GetLanguageText(const QString& key);
QString GetLanguageTextBefore(const QString& key);
QString GetLanguageTextAfter(const QString& key);

// [Message] key of the given file, at most 99 characters; empty when missing. Keeps no state.
QString GetMessageText(const QString& key, const QString& fileName);

// Whether the engine can read the file as a language file: text (UTF-8, another 8-bit encoding or
// UTF-16) with at least one section, no control characters but tabs and line ends, within the size
// a language file is read to. Random or binary bytes are none. A missing file passes: it reads as
// empty.
bool LanguageFileReadable(const QString& fileName);

// Whether the engine has a file open (for tests and assertions).
bool LanguageOpen();

// The font of the view grids: [System] FontName (default "Courier New") and ViewFontSize (default
// 12; a value that does not read as a positive number keeps the default) of the main language file.
QFont LanguageViewFont();
