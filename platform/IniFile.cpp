#include "platform/IniFile.h"

#include "platform/FileGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

#include <memory>

#include <sys/stat.h>

namespace {

struct Entry {
    QString key;
    QString value;
};

struct Section {
    QString name;
    QList<Entry> entries;
};

struct Parsed {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool exists = false;
    QList<Section> sections;
};

QMutex g_cacheMutex;
QHash<QString, std::shared_ptr<const Parsed>> g_cache;

// One parse per file and encoding.
QString cacheKey(const QString& path, IniFile::Encoding encoding) {
    return path + (encoding == IniFile::Encoding::Latin1 ? QStringLiteral("\n1") : QStringLiteral("\n0"));
}

QString decodeLine(const QByteArray& bytes, IniFile::Encoding encoding) {
    return encoding == IniFile::Encoding::Latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// False when the text has a character the encoding cannot hold.
bool encodeLine(const QString& text, IniFile::Encoding encoding, QByteArray* out) {
    if (encoding == IniFile::Encoding::Utf8) {
        *out = text.toUtf8();
        return true;
    }
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    *out = text.toLatin1();
    return true;
}

using LineKind = IniFile::LineKind;

LineKind classify(const QString& line, QString* name, QString* value) {
    const QString t = line.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype end = t.indexOf(u']');
        if (end > 0) {
            *name = t.mid(1, end - 1).trimmed();
            return LineKind::Header;
        }
        return LineKind::Other;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return LineKind::Other;
    *name = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return name->isEmpty() ? LineKind::Other : LineKind::Key;
}

// A file saved as UTF-16 (Notepad's "Unicode"): by its byte-order mark or, without one, by
// where the zero bytes stand. Its text is read as it stands; a write turns the whole file into
// UTF-8, never a UTF-8 line among UTF-16 ones.
bool decodeUtf16(const QByteArray& data, QString* text) {
    // A marked file is read with replacement characters where it is broken; an unmarked one
    // must decode cleanly.
    auto decode = [&](QStringConverter::Encoding e, qsizetype skip) {
        QStringDecoder decoder(e);
        const QString decoded = decoder(QByteArrayView(data).sliced(skip));
        if (skip == 0 && decoder.hasError())
            return false;
        *text = decoded;
        return true;
    };
    if (data.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, 2);
    if (data.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, 2);
    // Without a mark: 8-bit and UTF-8 text hold no zero byte. In UTF-16 the characters that make
    // up a profile file ("[", "]", "=", line ends) are ASCII, so each stands beside a zero byte
    // on its own side, whatever the values hold (a CJK character may have a zero low byte).
    if (data.size() < 2 || data.size() % 2 != 0 || !data.contains('\0'))
        return false;
    const auto structural = [](char c) { return c == '[' || c == ']' || c == '=' || c == '\r' || c == '\n'; };
    qsizetype little = 0, big = 0;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        little += structural(data[i]) && data[i + 1] == '\0';
        big += data[i] == '\0' && structural(data[i + 1]);
    }
    // The other side's count is only the odd character such as U+5B00 or U+0A00.
    if (little > 2 * big)
        return decode(QStringConverter::Utf16LE, 0);
    if (big > 2 * little)
        return decode(QStringConverter::Utf16BE, 0);
    return false;
}

QStringList readLines(const QString& path, IniFile::Encoding encoding, bool* ok) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    QStringList lines = IniFile::decode(f.readAll(), encoding).split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One line of the file as bytes, with its own line end ("\r\n", "\n", or nothing on a last
// line without one), so that lines that are not changed go back exactly as they were.
struct RawLine {
    QByteArray text;
    QByteArray end;
};

// unknownText: the file holds zero bytes but is no UTF-16 text either; no line is written into
// it, since a line of ours would stand in another encoding than the rest.
QList<RawLine> readRawLines(const QString& path, QByteArray* bom, bool* ok, bool* wasUtf16, bool* unknownText) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    QByteArray data = f.readAll();
    bom->clear();
    QString utf16Text;
    *wasUtf16 = decodeUtf16(data, &utf16Text);
    *unknownText = !*wasUtf16 && data.contains('\0');
    if (*wasUtf16)
        data = utf16Text.toUtf8();
    if (data.startsWith("\xEF\xBB\xBF")) {
        *bom = data.left(3);
        data.remove(0, 3);
    }
    QList<RawLine> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.append(RawLine{data.mid(start), QByteArray()});
            break;
        }
        const bool crlf = nl > start && data[nl - 1] == '\r';
        const qsizetype textEnd = crlf ? nl - 1 : nl;
        lines.append(RawLine{data.mid(start, textEnd - start), crlf ? QByteArray("\r\n") : QByteArray("\n")});
        start = nl + 1;
    }
    return lines;
}

std::shared_ptr<const Parsed> load(const QString& path, IniFile::Encoding encoding, qint64 maxBytes) {
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    const qint64 size = exists ? qint64(st.st_size) : -1;
    const qint64 mtime = exists ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    // The database's files and the sealing key are never opened here (closing a descriptor of
    // the database would drop the connection's locks), and a file too big to hold is not read.
    if (exists && (size > maxBytes || !FileGuard::ownedFile(path).isEmpty())) {
        static const auto none = std::make_shared<const Parsed>();
        return none;
    }
    {
        QMutexLocker lock(&g_cacheMutex);
        auto it = g_cache.constFind(cacheKey(path, encoding));
        if (it != g_cache.constEnd() && (*it)->exists == exists && (*it)->size == size && (*it)->mtimeNs == mtime)
            return *it;
    }
    auto parsed = std::make_shared<Parsed>();
    parsed->exists = exists;
    parsed->size = size;
    parsed->mtimeNs = mtime;
    if (exists) {
        bool ok = false;
        const QStringList lines = readLines(path, encoding, &ok);
        Section* current = nullptr;
        for (const QString& line : lines) {
            QString name, value;
            switch (classify(line, &name, &value)) {
            case LineKind::Header:
                parsed->sections.append(Section{name, {}});
                current = &parsed->sections.last();
                break;
            case LineKind::Key:
                if (current)
                    current->entries.append(Entry{name, value});
                break;
            case LineKind::Other:
                break;
            }
        }
        if (!ok)
            parsed->exists = false;
    }
    QMutexLocker lock(&g_cacheMutex);
    g_cache.insert(cacheKey(path, encoding), parsed);
    return parsed;
}

// Sections of the same name are read as one: the first one's keys come first.
const Entry* findEntry(const Parsed& p, const QString& section, const QString& key) {
    for (const Section& s : p.sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry& e : s.entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return &e;
    }
    return nullptr;
}

} // namespace

IniFile::IniFile(QString path, Encoding encoding, qint64 maxBytes)
    : m_path(std::move(path)), m_encoding(encoding), m_maxBytes(maxBytes) {}

bool IniFile::tooLarge() const {
    const QFileInfo info(m_path);
    return info.isFile() && info.size() > m_maxBytes;
}

IniFile::Encoding IniFile::detectEncoding(const QByteArray& bytes) {
    QString utf16Text;
    if (decodeUtf16(bytes, &utf16Text))
        return Encoding::Utf8; // read as UTF-16, written back as UTF-8
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? Encoding::Latin1 : Encoding::Utf8;
}

QString IniFile::decode(QByteArray bytes, Encoding encoding) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Invalid UTF-8 is decoded with replacement characters rather than refused: the keys,
    // which are ASCII, stay readable.
    QString text;
    if (!decodeUtf16(bytes, &text))
        text = decodeLine(bytes, encoding);
    return text;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def, int limit) const {
    const auto p = load(m_path, m_encoding, m_maxBytes);
    const Entry* e = findEntry(*p, section, key);
    QString v = e ? e->value : def;
    if (limit > 0 && v.size() > limit)
        v.truncate(limit);
    return v;
}

IniFile::LineKind IniFile::classifyLine(const QString& line, QString* name, QString* value) {
    return classify(line, name, value);
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    return findEntry(*load(m_path, m_encoding, m_maxBytes), section, key) != nullptr;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Section& s : load(m_path, m_encoding, m_maxBytes)->sections) {
        bool seen = false;
        for (const QString& o : out)
            seen = seen || o.compare(s.name, Qt::CaseInsensitive) == 0;
        if (!seen)
            out.append(s.name);
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    for (const Section& s : load(m_path, m_encoding, m_maxBytes)->sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry& e : s.entries) {
            bool seen = false;
            for (const QString& o : out)
                seen = seen || o.compare(e.key, Qt::CaseInsensitive) == 0;
            if (!seen)
                out.append(e.key);
        }
    }
    return out;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value, QString* error) {
    return writeStrings(section, {{key, value}}, error);
}

bool IniFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& values, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };

    if (const QString owned = FileGuard::ownedFile(m_path); !owned.isEmpty())
        return fail(QStringLiteral("%1 belongs to the database connection and is not written").arg(owned));
    const QFileInfo info(m_path);
    QList<RawLine> lines;
    QByteArray bom;
    QByteArray eol = "\r\n";
    if (info.exists() && info.size() > m_maxBytes)
        return fail(QStringLiteral("%1 is too large").arg(m_path));
    bool wasUtf16 = false;
    bool unknownText = false;
    if (info.exists()) {
        // QSaveFile would replace a read-only file through its folder; refuse as Windows does.
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!info.isWritable() || !(info.permissions() & anyWrite))
            return fail(QStringLiteral("%1 is read-only").arg(m_path));
        bool ok = false;
        lines = readRawLines(m_path, &bom, &ok, &wasUtf16, &unknownText);
        if (!ok)
            return fail(QStringLiteral("%1 cannot be read").arg(m_path));
        if (unknownText)
            return fail(QStringLiteral("%1 is not text in an encoding that can be written").arg(m_path));
        for (const RawLine& line : std::as_const(lines))
            if (!line.end.isEmpty()) {
                eol = line.end;
                break;
            }
    }
    // The lines of a UTF-16 file now stand in UTF-8, and so do the new ones.
    const Encoding encoding = wasUtf16 ? Encoding::Utf8 : m_encoding;

    // One pass over the file: where each key of the section stands (the first occurrence, also
    // when it lives only in a later section of the same name, is the one read and replaced), and
    // where new keys go (after the last key of the first section of that name).
    qsizetype sectionStart = -1;
    qsizetype lastKeyLine = -1;
    QHash<QString, qsizetype> keyLines;
    bool in = false;
    bool inFirst = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name, v;
        const LineKind kind = classify(decodeLine(lines[i].text, encoding), &name, &v);
        if (kind == LineKind::Header) {
            in = name.compare(section, Qt::CaseInsensitive) == 0;
            inFirst = in && sectionStart < 0;
            if (inFirst)
                sectionStart = lastKeyLine = i;
        } else if (in && kind == LineKind::Key) {
            if (inFirst)
                lastKeyLine = i;
            const QString lower = name.toLower();
            if (!keyLines.contains(lower))
                keyLines.insert(lower, i);
        }
    }

    QByteArray header;
    if (!encodeLine(u'[' + section + u']', encoding, &header))
        return fail(QStringLiteral("the text cannot be written in the encoding of %1").arg(m_path));
    QList<QByteArray> added;
    QHash<QString, qsizetype> addedIndex;
    for (const auto& [key, value] : values) {
        QString cleanValue = value;
        cleanValue.replace(u'\r', u' ').replace(u'\n', u' ');
        QByteArray newLine;
        if (!encodeLine(key + u'=' + cleanValue, encoding, &newLine))
            return fail(QStringLiteral("the text cannot be written in the encoding of %1").arg(m_path));
        const QString lower = key.toLower();
        if (auto it = keyLines.constFind(lower); it != keyLines.constEnd())
            lines[*it].text = newLine;
        else if (auto at = addedIndex.constFind(lower); at != addedIndex.constEnd())
            added[*at] = newLine;
        else {
            addedIndex.insert(lower, added.size());
            added.append(newLine);
        }
    }
    // A line added after a last line without a line end first gives that line one.
    auto insertAt = [&](qsizetype at, const QByteArray& text) {
        if (at > 0 && lines[at - 1].end.isEmpty())
            lines[at - 1].end = eol;
        lines.insert(at, RawLine{text, eol});
    };
    if (!added.isEmpty()) {
        if (sectionStart < 0) {
            insertAt(lines.size(), header);
            for (const QByteArray& line : std::as_const(added))
                insertAt(lines.size(), line);
        } else {
            for (qsizetype k = 0; k < added.size(); ++k)
                insertAt(lastKeyLine + 1 + k, added.at(k));
        }
    }

    QByteArray data = bom;
    for (const RawLine& line : std::as_const(lines))
        data += line.text + line.end;
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(data) != data.size())
        return fail(out.errorString());
    if (!out.commit())
        return fail(out.errorString());
    QMutexLocker lock(&g_cacheMutex);
    g_cache.remove(cacheKey(m_path, Encoding::Utf8));
    g_cache.remove(cacheKey(m_path, Encoding::Latin1));
    return true;
}

void IniFile::clearCache() {
    QMutexLocker lock(&g_cacheMutex);
    g_cache.clear();
}
