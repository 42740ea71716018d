#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

class IniFile;

// "ORVALE.ini": value forms, the start-up reading order and single-key writes.
namespace Settings {

// Readers of one key in each value form; limit is the most characters read.
QString readText(const QString& section, const QString& key, const QString& def, int limit);
bool readFlag(const QString& section, const QString& key, const QString& def, int limit = 9);
int32_t readInt(const QString& section, const QString& key, const QString& def, int limit = 9);
uint32_t readColour(const QString& section, const QString& key, const QString& def, int limit = 99);

// The parsing rules on their own (a flag is on only when the value is the integer 1; an integer
// is its leading decimal digits; a colour is "0x" + hex, or plain decimal).
bool parseFlag(const QString& value);
int32_t parseInt(const QString& value);
uint32_t parseColour(const QString& value);
QString flagText(bool on);
QString colourText(uint32_t colour);
// A settings colour (0x00BBGGRR) as a Qt colour.
QColor toQColor(uint32_t colour);

// Writes one key to the settings file, without unpaired surrogates; false (with the reason) when
// nothing was written.
bool write(const QString& section, const QString& key, const QString& value, QString* error = nullptr);

// Start-up steps, in their order.
void SetPathValues(const QString& programFolder); // step 1
void ReadSystemSettings();                        // step 2
void ReadExportSettings();                        // step 3

struct ConsoleSettings {
    uint32_t BackColor = 0x00FFFFFF;
    bool Hour12H = false;
    int32_t InOutSize = 1;
};
ConsoleSettings ReadViewSettings(); // step 4: ViewColor and EditColor into the globals, the rest returned

// Step 5: the language code ([System] Language); true when it is long enough to use. The file
// names are set to English first when it is not. A code whose files the language engine cannot
// read (LanguageFileReadable) gives the English pair for the run instead; *refused then names the
// file (empty otherwise). The settings file is not changed.
bool ReadLanguageFiles(QString* refused = nullptr);
void SetLanguageFiles(const QString& code);
// The first of the two language files of code that the language engine cannot read; empty when
// both can be used.
QString UnreadableLanguageFile(const QString& code);

void ReadDatabaseSettings();       // step 6: DBType and DBString (built-in string when short)
QString BuiltInConnectionString();
void ReadDatabaseConfigPassword(); // step 7

// [System] AutoLoginPass, kept sealed for this user. A plain older value is accepted and
// replaced by its sealed form; false when a sealed value cannot be opened here (another user or
// machine), which the login treats as a wrong password.
bool ReadAutoLoginPass(QString* plain);
bool WriteAutoLoginPass(const QString& plain, QString* error = nullptr);

// [System] AutoLogin as the login dialog reads it: off for the rest of the run once a failed
// login could not switch it off in the file (else the dialog would log in by itself again and again).
bool AutoLoginOn();
// After a failed login: [System] AutoLogin "0", so that a wrong stored ID or password is tried
// once only. False with the reason when that cannot be written; while the file says on, the
// automatic login is then off for the run.
bool SwitchOffAutoLogin(QString* error = nullptr);
// Whether the automatic login is off for the run, and why (the settings file's write error).
bool AutoLoginOffForRun(QString* reason = nullptr);

// The default of [System] DatabaseConfigPassword while the key is absent: a value of the
// installation (build option), not of the code.
QString DefaultDatabaseConfigPassword();

} // namespace Settings
