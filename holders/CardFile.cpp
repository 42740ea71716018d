#include "holders/CardFile.h"

#include "common/Globals.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "holders/CardStore.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <optional>

namespace {

constexpr int CardIdWidth = 10;

// Held of any one line of the file while it is read: far more than an entry can be.
constexpr qsizetype LineLimit = 1024;

// canonicalFilePath() is empty for a file that does not exist yet; the cleaned absolute path then
// stands in, so a new export target can still be compared.
QString canonical(const QString& path) {
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
}

// An empty text passes, which lets an entry without a card ID through parseEntry.
bool isHex(const QString& s) {
    for (QChar c : s)
        if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            return false;
    return true;
}

QString cardKey(int n) {
    return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

// A text that a card row may hold: whole characters (a UTF-16 file can carry half of one) and no
// control character (a NUL, an escape) inside it.
bool storable(const QString& s) {
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return false;
    return TextWidth::whole(s).size() == s.size();
}

// What an import reads of a card file: the first value of FORMAT and of each card number of the
// range, found as the profile functions find them (section and keys without regard to case, the
// first occurrence counts, values trimmed).
struct FileValues {
    struct Value {
        QString text;
        bool overLong = false; // the line went on past what was held of it
    };
    std::optional<Value> format;
    QHash<int, Value> entries;
};

class EntryScan {
public:
    EntryScan(int start, int end, FileValues* out) : m_start(start), m_end(end), m_out(out) {}

    // One line: at most LineLimit characters of it, whether more followed, and whether a "]"
    // stood in what followed (a header too long to hold still ends the section before it).
    void line(const QString& held, bool overLong, bool bracketLater) {
        QString name, value;
        const IniFile::LineKind kind = IniFile::classifyLine(held, &name, &value);
        if (kind == IniFile::LineKind::Header) {
            m_inCard = name.compare(CardFile::section(), Qt::CaseInsensitive) == 0;
            return;
        }
        if (kind == IniFile::LineKind::Other && bracketLater && held.trimmed().startsWith(u'['))
            m_inCard = false;
        if (kind != IniFile::LineKind::Key || !m_inCard)
            return;
        const FileValues::Value v{value, overLong};
        if (name.compare(QStringLiteral("FORMAT"), Qt::CaseInsensitive) == 0) {
            if (!m_out->format)
                m_out->format = v;
            return;
        }
        bool ok = false;
        const int n = name.toInt(&ok);
        if (ok && n >= m_start && n <= m_end && name == cardKey(n) && !m_out->entries.contains(n))
            m_out->entries.insert(n, v);
    }

private:
    int m_start;
    int m_end;
    FileValues* m_out;
    bool m_inCard = false;
};

enum class Scan { Ok, ReadError, NotText };

// Reads the file in pieces and decodes as it goes (UTF-8, or UTF-16 by its byte-order mark or
// its opening "["), so that a line of megabytes costs no more than LineLimit characters.
Scan scanFile(QFile& f, EntryScan& scan) {
    char buffer[64 * 1024];
    std::optional<QStringDecoder> decoder;
    QString line;
    bool overLong = false, bracketLater = false;
    const auto feed = [&](QStringView piece) {
        for (;;) {
            const qsizetype nl = piece.indexOf(u'\n');
            const QStringView part = nl < 0 ? piece : piece.left(nl);
            const qsizetype room = LineLimit - line.size();
            line += part.left(room);
            if (part.size() > room) {
                const QStringView rest = part.sliced(room);
                overLong = overLong || !rest.trimmed().isEmpty();
                bracketLater = bracketLater || rest.contains(u']');
            }
            if (nl < 0)
                return;
            scan.line(line, overLong, bracketLater);
            line.clear();
            overLong = bracketLater = false;
            piece = piece.sliced(nl + 1);
        }
    };
    for (;;) {
        const qint64 n = f.read(buffer, sizeof buffer);
        if (n < 0)
            return Scan::ReadError;
        if (n == 0)
            break;
        const QByteArrayView bytes(buffer, n);
        if (!decoder)
            decoder.emplace(QStringConverter::encodingForData(bytes, u'[').value_or(QStringConverter::Utf8));
        const QString text = decoder->decode(bytes);
        // A file in another encoding would put replacement characters into the holders' names.
        if (decoder->hasError())
            return Scan::NotText;
        feed(text);
    }
    if (!line.isEmpty() || overLong)
        scan.line(line, overLong, bracketLater);
    return Scan::Ok;
}

CardFile::Result failed(const QString& key, const QString& detail, int count = 0) {
    CardFile::Result r;
    r.ok = false;
    r.count = count;
    r.messageKey = key;
    r.detail = detail;
    return r;
}

} // namespace

QString CardFile::defaultPath() {
    return QStringLiteral("~/Card.txt");
}

// Enabled 1, PIN 42, ID "1A2B", staff "W7" and holder "Guest" give "1,0042,1,1A2B,W7,Guest". Any
// Enabled value other than 1, null included, is written as "0", and a null PIN as "0000". The
// holder has to come last because it may contain commas.
QString CardFile::formatEntry(const QVariant& enabled, const QVariant& pin, const QString& cardId, const QString& staff,
                              const QString& holder) {
    const QString en = (!enabled.isNull() && enabled.toInt() == 1) ? QStringLiteral("1") : QStringLiteral("0");
    const int pinValue = pin.isNull() ? 0 : pin.toInt();
    return en + u',' + QStringLiteral("%1").arg(pinValue, 4, 10, QLatin1Char('0')) + QStringLiteral(",1,") +
           cardId.trimmed() + u',' + staff.trimmed() + u',' + holder.trimmed();
}

CardFile::Parse CardFile::parseEntry(const QString& v, Entry* out) {
    if (v.size() <= 2)
        return Parse::Absent;
    if (v.size() > ValueLimit)
        return Parse::Malformed;
    // Split at the first five commas; where one is missing, that field and the ones after it stay
    // empty and the whole remaining text is the last field (HOLDER), which keeps its own commas.
    QString fields[6];
    QString rest = v;
    for (int i = 0; i < 5; ++i) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0)
            break;
        fields[i] = rest.left(comma);
        rest = rest.mid(comma + 1);
    }
    fields[5] = rest;
    bool okEn = false, okPin = false;
    Entry e;
    e.enabled = fields[0].trimmed().toInt(&okEn);
    e.pin = fields[1].trimmed().toInt(&okPin);
    e.cardId = fields[3].trimmed().toUpper();
    e.staff = fields[4].trimmed();
    e.holder = fields[5].trimmed();
    if (!okEn || (e.enabled != 0 && e.enabled != 1) || !okPin || e.pin < 0 || e.pin > 9999 ||
        e.cardId.size() > CardIdWidth || !isHex(e.cardId))
        return Parse::Malformed;
    // A text wider than its column is not cut to fit, and none may hold a control character or
    // half a character: either would store something other than what the file says.
    if (e.staff.size() > CardStore::StaffWidth || e.holder.size() > CardStore::TextWidth)
        return Parse::Malformed;
    for (const QString& f : fields)
        if (!storable(f.trimmed()))
            return Parse::Malformed;
    if (out)
        *out = e;
    return Parse::Ok;
}

QString CardFile::protectedFile(const QString& path) {
    const QString file = Paths::fromSetting(path);
    // The database (and its journals) is never replaced under the open connection.
    if (const QString guarded = FileGuard::writeRefusal(file); !guarded.isEmpty())
        return guarded;
    // Both sides are compared in canonical form, so a relative spelling of, or a link to, an
    // existing protected file is recognised too.
    const QString target = canonical(file);
    if (!IniFileName.isEmpty() && target == canonical(IniFileName))
        return IniFileName;
    for (const QString& lang : {MainLanguageFile, CommonLanguageFile})
        if (!lang.isEmpty() && target == canonical(lang))
            return lang;
    if (!LanguageFolder.isEmpty()) {
        const QString folder = canonical(LanguageFolder);
        // The added slash keeps a sibling folder such as "lang2" from matching "lang", while files
        // in subfolders still match.
        if (target.startsWith(folder + u'/'))
            return target;
    }
    return {};
}

CardFile::Result CardFile::exportCards(const QString& path, int start, int end, const Progress& progress) {
    const QString file = Paths::fromSetting(path.trimmed());
    if (file.isEmpty())
        return failed(QStringLiteral("CardFileOpenError"), path);
    if (const QString guarded = protectedFile(file); !guarded.isEmpty())
        return failed(QStringLiteral("CardFileProtected"), guarded);
    // Writing keeps the rest of the file, so the whole file is read first.
    if (!FileGuard::withinSize(file, FileGuard::Kind::CardFile))
        return failed(QStringLiteral("CardFileTooLarge"), file);
    QString error;
    if (!ConnectionReady(&error))
        return failed(QStringLiteral("DatabaseReadError"), error);

    QList<QPair<QString, QString>> values;
    values.append({QStringLiteral("FORMAT"), formatText()});
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT CardNo, Enabled, PIN, CardID, Staff, Holder FROM Card "
                             "WHERE CardNo >= ? AND CardNo <= ? ORDER BY CardNo ASC"));
    q.addBindValue(start);
    q.addBindValue(end);
    if (!q.exec())
        return failed(QStringLiteral("DatabaseReadError"), q.lastError().text());
    while (q.next()) {
        const int cardNo = q.value(0).toInt();
        values.append({cardKey(cardNo), formatEntry(q.value(1), q.value(2), q.value(3).toString(),
                                                    q.value(4).toString(), q.value(5).toString())});
        if (progress)
            progress(cardNo);
    }
    if (progress)
        progress(end);
    IniFile ini(file);
    if (!ini.writeStrings(section(), values, &error))
        return failed(QStringLiteral("CardFileWriteError"), file + QStringLiteral(": ") + error);
    Result r;
    r.count = int(values.size()) - 1;
    return r;
}

CardFile::Result CardFile::importCards(const QString& path, int start, int end, const Progress& progress) {
    const QString file = Paths::fromSetting(path.trimmed());
    // Not even read: a descriptor of the database closed here would drop the connection's locks.
    if (const QString guarded = FileGuard::writeRefusal(file); !guarded.isEmpty())
        return failed(QStringLiteral("CardFileProtected"), guarded);
    if (!FileGuard::withinSize(file, FileGuard::Kind::CardFile))
        return failed(QStringLiteral("CardFileTooLarge"), file);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("CardFileOpenError"), file);
    FileValues values;
    EntryScan scan(start, end, &values);
    switch (scanFile(f, scan)) {
    case Scan::Ok:
        break;
    case Scan::ReadError:
        return failed(QStringLiteral("CardFileOpenError"), file);
    case Scan::NotText:
        return failed(QStringLiteral("CardFileEncoding"), file);
    }
    f.close();
    if (values.format && (values.format->overLong || values.format->text != formatText()))
        return failed(QStringLiteral("CardFileFormat"), file);

    QString error;
    if (!ConnectionReady(&error))
        return failed(QStringLiteral("DatabaseReadError"), error);
    QSqlDatabase& db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    ScopedTransaction tx(db);
    if (!tx.active())
        return failed(QStringLiteral("RecordNotSaved"), tx.errorText());
    auto rollback = [](const QSqlQuery& q) { return failed(QStringLiteral("RecordNotSaved"), q.lastError().text()); };

    Result r;
    QSqlQuery find(db), update(db), insert(db);
    find.prepare(QStringLiteral("SELECT CardNo FROM Card WHERE CardNo = ?"));
    for (int n = start; n <= end; ++n) {
        if (progress)
            progress(n);
        const auto found = values.entries.constFind(n);
        if (found == values.entries.cend())
            continue;
        Entry e;
        const Parse p = found->overLong ? Parse::Malformed : parseEntry(found->text, &e);
        if (p == Parse::Absent)
            continue;
        if (p == Parse::Malformed) {
            r.skipped++;
            continue;
        }
        find.addBindValue(n);
        if (!find.exec())
            return rollback(find);
        const bool present = find.next();
        find.finish();
        if (present) {
            QString sql = QStringLiteral("UPDATE Card SET Enabled = ?, PIN = ?");
            if (!e.cardId.isEmpty())
                sql += QStringLiteral(", CardID = ?");
            if (!e.staff.isEmpty())
                sql += QStringLiteral(", Staff = ?");
            if (!e.holder.isEmpty())
                sql += QStringLiteral(", Holder = ?");
            update.prepare(sql + QStringLiteral(" WHERE CardNo = ?"));
            update.addBindValue(e.enabled);
            update.addBindValue(e.pin);
            for (const QString* s : {&e.cardId, &e.staff, &e.holder})
                if (!s->isEmpty())
                    update.addBindValue(*s);
            update.addBindValue(n);
            if (!update.exec())
                return rollback(update);
        } else {
            insert.prepare(QStringLiteral(
                "INSERT INTO Card (CardNo, Enabled, PIN, CardID, Staff, Holder, StartDate, ExpiredDate, DepartmentNo, "
                "PositionName, UserDefinable1, UserDefinable2, Site, Area, Photo, Description) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, '', '', '', '', '', '0', '0')"));
            insert.addBindValue(n);
            insert.addBindValue(e.enabled);
            insert.addBindValue(e.pin);
            for (const QString* s : {&e.cardId, &e.staff, &e.holder})
                insert.addBindValue(s->isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(*s));
            insert.addBindValue(dialect.dayValue(QDate(2000, 1, 1)));
            insert.addBindValue(dialect.dayValue(QDate(2099, 12, 31)));
            if (!insert.exec())
                return rollback(insert);
        }
        r.count++;
    }
    if (!tx.commit(&error))
        return failed(QStringLiteral("RecordNotSaved"), error);
    return r;
}
