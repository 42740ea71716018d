#include "common/Settings.h"

#include "common/DbConnection.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/TextWidth.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"

#ifndef ORVALE_DEFAULT_DBCONFIG_PASSWORD
// The build may define its own value; it has to be a string literal, since it is pasted into
// QStringLiteral below.
#define ORVALE_DEFAULT_DBCONFIG_PASSWORD "1"
#endif

namespace Settings {

namespace {
const QString System = QStringLiteral("System");
const QString Export = QStringLiteral("Export");
const QString Database = QStringLiteral("Database");
const QString AutoLogin = QStringLiteral("AutoLogin");

// A switch-off of the automatic login the settings file could not take; empty while none. A run
// starts without one (SetPathValues).
QString g_autoLoginNotSwitchedOff;
} // namespace

// The IniFile is built anew for each call from the current IniFileName, so a changed path applies
// from the next read.
QString readText(const QString& section, const QString& key, const QString& def, int limit) {
    return IniFile(IniFileName).readString(section, key, def, limit);
}

// Only text that converts to the number 1 is on: " 1 " and "01" give true, while "2", "true" and
// empty text give false.
bool parseFlag(const QString& value) {
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    return ok && v == 1;
}

// Takes the leading digits and ignores the rest, so "12abc" gives 12. A sign is not a digit: "-5"
// leaves no digits and gives 0, as does empty text.
int32_t parseInt(const QString& value) {
    const QString t = value.trimmed();
    qsizetype n = 0;
    // isDigit also accepts the digits of other scripts; the limit of 128 keeps the scan to 0-9.
    while (n < t.size() && t[n].isDigit() && t[n].unicode() < 128)
        ++n;
    bool ok = false;
    const qint64 v = t.left(n).toLongLong(&ok);
    if (!ok)
        return 0;
    // Too large values are capped, not wrapped: "3000000000" gives 2147483647. Digits that
    // overflow even 64 bits have already returned 0 above.
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// "0xFF", "$FF" and "255" all give 255; text that does not convert gives 0, which is also the
// value of black.
uint32_t parseColour(const QString& value) {
    const QString t = value.trimmed();
    bool ok = false;
    uint32_t v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || t.startsWith(u'$'))
        v = t.mid(t.startsWith(u'$') ? 1 : 2).toUInt(&ok, 16);
    else
        v = t.toUInt(&ok, 10);
    return ok ? v : 0;
}

QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Eight hex digits, padded with zeros, in the form parseColour reads back: 255 becomes
// "0x000000FF". Only the digits are made upper-case, so the prefix stays "0x".
QString colourText(uint32_t colour) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(colour, 8, 16, QLatin1Char('0')).toUpper();
}

// Red is in the lowest byte, then green, then blue: 0x000000FF is pure red. The top byte is
// ignored.
QColor toQColor(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

bool readFlag(const QString& section, const QString& key, const QString& def, int limit) {
    return parseFlag(readText(section, key, def, limit));
}

int32_t readInt(const QString& section, const QString& key, const QString& def, int limit) {
    return parseInt(readText(section, key, def, limit));
}

uint32_t readColour(const QString& section, const QString& key, const QString& def, int limit) {
    const QString raw = readText(section, key, def, limit);
    const QString t = raw.trimmed();
    // A value that is no number at all falls back to the key's default.
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.mid(2).toUInt(&ok, 16);
    else
        t.toUInt(&ok, 10);
    // The default is text too and goes through the same parser, so it must itself be a readable
    // colour or the result is 0.
    return ok ? parseColour(t) : parseColour(def);
}

bool write(const QString& section, const QString& key, const QString& value, QString* error) {
    IniFile ini(IniFileName);
    // A half character that a field's length limit left would reach the file as "?".
    return ini.writeString(section, key, TextWidth::whole(value), error);
}

void SetPathValues(const QString& programFolder) {
    ProgramFolder = programFolder;
    if (!ProgramFolder.endsWith(u'/'))
        ProgramFolder += u'/';
    LanguageFolder = ProgramFolder + QStringLiteral("Language/");
    ReportFolder = ProgramFolder + QStringLiteral("Report/");
    IniFileName = ProgramFolder + QStringLiteral("ORVALE.ini");
    FileGuard::setSettingsFile(IniFileName);
    g_autoLoginNotSwitchedOff.clear();
    TimeOutLogFile = ProgramFolder + QStringLiteral("TimeOutLog.txt");
    NoPhotoFile = ProgramFolder + QStringLiteral("NoPhoto.bmp");
}

void ReadSystemSettings() {
    ReportTitle = readText(System, QStringLiteral("ReportTitle"), QStringLiteral("KELMA"), 99);
    SystemTitle = readText(System, QStringLiteral("SystemTitle"), QStringLiteral("KELMA Management System"), 79);
    SystemSound = readFlag(System, QStringLiteral("SystemSound"), QStringLiteral("1"), 4);
    DisplayNumber = readInt(System, QStringLiteral("DisplayNumber"), QStringLiteral("30"));
    AdjustHour = readFlag(System, QStringLiteral("AdjustHour"), QStringLiteral("1"));
    DeleteMonth = readInt(System, QStringLiteral("DeleteMonth"), QStringLiteral("12"));
    AutoDelete = readFlag(System, QStringLiteral("AutoDelete"), QStringLiteral("1"));
    TimeOutLogEnabled = readFlag(System, QStringLiteral("TimeOutLogEnabled"), QStringLiteral("1"));
}

void ReadExportSettings() {
    TExportSettings& e = ExportSettings;
    e.CardNumber = readInt(Export, QStringLiteral("CardNumber"), QStringLiteral("4"));
    e.Order = readText(Export, QStringLiteral("Order"), QStringLiteral("2345"), 49);
    e.AutoExport = readFlag(Export, QStringLiteral("AutoExport"), QStringLiteral("1"));
    e.ValidExport = readFlag(Export, QStringLiteral("ValidExport"), QStringLiteral("1"));
    e.SubDir = readFlag(Export, QStringLiteral("SubDir"), QStringLiteral("1"));
    e.DateTimeSpace = readFlag(Export, QStringLiteral("DateTimeSpace"), QStringLiteral("1"));
    e.Second = readFlag(Export, QStringLiteral("Second"), QStringLiteral("1"));
    // The default path passes through the same conversion as a stored one.
    e.Path = Paths::fromSetting(readText(Export, QStringLiteral("Path"), QStringLiteral("C:\\IOData\\"), 79));
    e.Filter = readText(Export, QStringLiteral("Filter"), QString(), 79);
    e.FirstChar = readText(Export, QStringLiteral("FirstChar"), QString(), 9);
    e.LastChar = readText(Export, QStringLiteral("LastChar"), QString(), 9);
    e.SpaceChar = readText(Export, QStringLiteral("SpaceChar"), QStringLiteral(","), 9);
    e.FieldFirstChar = readText(Export, QStringLiteral("FieldFirstChar"), QStringLiteral(","), 9);
    e.FieldLastChar = readText(Export, QStringLiteral("FieldLastChar"), QStringLiteral(","), 9);
}

// The view and edit colours go to globals, while the rest is handed to the caller in the returned
// struct.
ConsoleSettings ReadViewSettings() {
    ViewColor = readColour(System, QStringLiteral("ViewColor"), QStringLiteral("0x00C0C0C0"));
    EditColor = readColour(System, QStringLiteral("EditColor"), QStringLiteral("0x00FFFFFF"));
    ConsoleSettings c;
    c.BackColor = readColour(System, QStringLiteral("BackColor"), QStringLiteral("0x00FFFFFF"), 19);
    c.Hour12H = readFlag(System, QStringLiteral("Hour12H"), QStringLiteral("0"), 19);
    // Kept within 0 to 6, so a stored 9 becomes 6.
    c.InOutSize = qBound(0, readInt(System, QStringLiteral("InOutSize"), QStringLiteral("1"), 19), 6);
    return c;
}

namespace {
QString languageFile(const char* kind, const QString& code) {
    return LanguageFolder + QLatin1String(kind) + code + QStringLiteral(".TXT");
}
} // namespace

void SetLanguageFiles(const QString& code) {
    CommonLanguageFile = languageFile("Common", code);
    MainLanguageFile = languageFile("Main", code);
}

QString UnreadableLanguageFile(const QString& code) {
    for (const char* kind : {"Common", "Main"})
        if (const QString file = languageFile(kind, code); !LanguageFileReadable(file))
            return file;
    return {};
}

bool ReadLanguageFiles(QString* refused) {
    if (refused)
        refused->clear();
    const QString code = readText(System, QStringLiteral("Language"), QStringLiteral("ENG"), 49);
    if (code.size() >= 3) {
        const QString unreadable = UnreadableLanguageFile(code);
        SetLanguageFiles(unreadable.isEmpty() ? code : QStringLiteral("ENG"));
        if (refused)
            *refused = unreadable;
        return true;
    }
    SetLanguageFiles(QStringLiteral("ENG"));
    return false;
}

QString BuiltInConnectionString() { return QStringLiteral("Data Source=") + ProgramFolder + QStringLiteral("ORVALE.db"); }

// Keeps two copies: `stored` is the whole text for sealing and writing back, DBString is the one
// to connect with and may be cut.
void ReadDatabaseSettings() {
    DBType = readInt(Database, QStringLiteral("DBType"), QStringLiteral("0"));
    const QString stored = readText(Database, QStringLiteral("DBString"), QString(), 0);
    DBString = stored;
    // Sealed passwords make the text longer than the reader's limit; only plain text is cut.
    if (!DBString.contains(QLatin1String(SecretSeal::Prefix)))
        DBString.truncate(249);
    // Fewer than three characters counts as not configured. The built-in string is used for this
    // run only and is not written to the file.
    if (DBString.size() < 3) {
        DBString = BuiltInConnectionString();
        return;
    }
    // A plain password in the connection string is replaced by its sealed form. The whole stored
    // text is sealed and written back, never the cut one, so nothing of the file is lost.
    const QString sealed = DbConnection::sealPasswords(stored);
    // DBString takes the sealed text only once it has been written. If the write fails, the plain
    // text stays in use and the next read tries again.
    if (sealed != stored && write(Database, QStringLiteral("DBString"), sealed))
        DBString = sealed;
}

bool ReadAutoLoginPass(QString* plain) {
    const QString key = QStringLiteral("AutoLoginPass");
    const QString stored = readText(System, key, QString(), 0);
    if (!SecretSeal::isSealed(stored)) {
        *plain = TextWidth::cut(stored, 49);
        if (!plain->isEmpty())
            WriteAutoLoginPass(*plain);
        return true;
    }
    return SecretSeal::unseal(stored, plain);
}

// An empty password is stored as empty text, without sealing, which clears the key.
bool WriteAutoLoginPass(const QString& plain, QString* error) {
    const QString sealed = plain.isEmpty() ? QString() : SecretSeal::seal(plain);
    // An empty result for a non-empty password means sealing failed. Returning before the write
    // keeps the old value in the file and never stores the password in plain form.
    if (!plain.isEmpty() && sealed.isEmpty()) {
        if (error)
            *error = QStringLiteral("the password cannot be sealed (no key file)");
        return false;
    }
    return write(System, QStringLiteral("AutoLoginPass"), sealed, error);
}

bool AutoLoginOn() {
    return g_autoLoginNotSwitchedOff.isEmpty() && readFlag(System, AutoLogin, QStringLiteral("0"), 49);
}

bool SwitchOffAutoLogin(QString* error) {
    QString why;
    if (write(System, AutoLogin, flagText(false), &why))
        return true;
    if (AutoLoginOn())
        g_autoLoginNotSwitchedOff = why.isEmpty() ? IniFileName : why;
    if (error)
        *error = why;
    return false;
}

bool AutoLoginOffForRun(QString* reason) {
    if (reason)
        *reason = g_autoLoginNotSwitchedOff;
    return !g_autoLoginNotSwitchedOff.isEmpty();
}

QString DefaultDatabaseConfigPassword() { return QStringLiteral(ORVALE_DEFAULT_DBCONFIG_PASSWORD); }

void ReadDatabaseConfigPassword() {
    DatabaseConfigPassword =
        readText(System, QStringLiteral("DatabaseConfigPassword"), DefaultDatabaseConfigPassword(), 0);
}

} // namespace Settings
