#include "holders/CardFile.h"

#include "common/Globals.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

namespace {

constexpr int CardIdWidth = 10;
constexpr int StaffWidth = 16;
constexpr int HolderWidth = 20;

QString canonical(const QString& path) {
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
}

bool isHex(const QString& s) {
    for (QChar c : s)
        if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            return false;
    return true;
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

QString CardFile::formatEntry(const QVariant& enabled, const QVariant& pin, const QString& cardId, const QString& staff,
                              const QString& holder) {
    const QString en = (!enabled.isNull() && enabled.toInt() == 1) ? QStringLiteral("1") : QStringLiteral("0");
    const int pinValue = pin.isNull() ? 0 : pin.toInt();
    return en + u',' + QStringLiteral("%1").arg(pinValue, 4, 10, QLatin1Char('0')) + QStringLiteral(",1,") +
           cardId.trimmed() + u',' + staff.trimmed() + u',' + holder.trimmed();
}

CardFile::Parse CardFile::parseEntry(const QString& value, Entry* out) {
    const QString v = value.left(ValueLimit);
    if (v.size() <= 2)
        return Parse::Absent;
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
    e.staff = fields[4].trimmed().left(StaffWidth);
    e.holder = fields[5].trimmed().left(HolderWidth);
    if (!okEn || (e.enabled != 0 && e.enabled != 1) || !okPin || e.pin < 0 || e.pin > 9999 ||
        e.cardId.size() > CardIdWidth || !isHex(e.cardId))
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
    const QString target = canonical(file);
    if (!IniFileName.isEmpty() && target == canonical(IniFileName))
        return IniFileName;
    for (const QString& lang : {MainLanguageFile, CommonLanguageFile})
        if (!lang.isEmpty() && target == canonical(lang))
            return lang;
    if (!LanguageFolder.isEmpty()) {
        const QString folder = canonical(LanguageFolder);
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
        values.append(
            {QStringLiteral("%1").arg(cardNo, 6, 10, QLatin1Char('0')),
             formatEntry(q.value(1), q.value(2), q.value(3).toString(), q.value(4).toString(), q.value(5).toString())});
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
    {
        // A file in another encoding would put replacement characters into the holders' names.
        const QByteArray data = f.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(data); // the decode runs when the result is taken
        Q_UNUSED(text);
        if (utf8.hasError())
            return failed(QStringLiteral("CardFileEncoding"), file);
    }
    f.close();
    IniFile::clearCache();
    const IniFile ini(file);
    if (ini.hasKey(section(), QStringLiteral("FORMAT")) &&
        ini.readString(section(), QStringLiteral("FORMAT")) != formatText())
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
        Entry e;
        const Parse p = parseEntry(ini.readString(section(), QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'))), &e);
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
