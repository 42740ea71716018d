#include "common/LanguageEditFile.h"

#include "platform/FileGuard.h"

#include <algorithm>

#include <QFile>

bool LanguageEditFile::open(const QString& path, QString* error) {
    m_ini.reset();
    m_path = path;
    m_tooLarge = false;
    // Read whole, so a file far beyond any language file is refused unread; and never a file of
    // the database or the settings file.
    if (!FileGuard::writeRefusal(path).isEmpty() || !FileGuard::withinSize(path, FileGuard::Kind::Language)) {
        m_tooLarge = FileGuard::writeRefusal(path).isEmpty();
        if (error)
            *error = path;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A UTF-16 file does not split into lines by bytes: it cannot be edited in place.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        if (error)
            *error = QStringLiteral("%1 is a UTF-16 file").arg(path);
        return false;
    }
    m_ini = std::make_unique<IniFile>(path, IniFile::detectEncoding(bytes),
                                      FileGuard::sizeLimit(FileGuard::Kind::Language));
    return true;
}

QStringList LanguageEditFile::sections() const { return m_ini ? m_ini->sections() : QStringList(); }

QString LanguageEditFile::title(const QString& section) const {
    return m_ini ? m_ini->readString(section, QStringLiteral("Title")) : QString();
}

QStringList LanguageEditFile::keys(const QString& section) const {
    return m_ini ? m_ini->keys(section) : QStringList();
}

QString LanguageEditFile::value(const QString& section, const QString& key) const {
    return m_ini ? m_ini->readString(section, key) : QString();
}

LanguageEditFile::Saved LanguageEditFile::save(const QString& section, const QString& key, const QString& caption,
                                               const QString& hint, bool hasHint, QString* error) {
    if (!m_ini || section.isEmpty() || key.isEmpty() || !m_ini->hasKey(section, key))
        return Saved::NoKey;
    // Only a comma in the caption would move the split; the hint keeps what it holds (a second
    // comma of a stored value goes back unchanged).
    const QString text = joinValue(fieldText(caption), hint, hasHint);
    if (m_ini->encoding() == IniFile::Encoding::Latin1)
        for (const QChar c : text)
            if (c.unicode() > 0xFF)
                return Saved::NotEncodable;
    return m_ini->writeString(section, key, text, error) ? Saved::Ok : Saved::WriteFailed;
}

LanguageEditFile::Split LanguageEditFile::splitValue(const QString& value) {
    const qsizetype comma = value.indexOf(u',');
    if (comma < 0)
        return {value, QString(), false};
    return {value.left(comma), value.mid(comma + 1), true};
}

QString LanguageEditFile::joinValue(const QString& caption, const QString& hint, bool hasHint) {
    return hasHint ? caption + u',' + hint : caption;
}

QString LanguageEditFile::fieldText(const QString& text) {
    QString out = text;
    out.replace(u',', u'.');
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    return out;
}

QString LanguageEditFile::editedText(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    return after.left(head) + fieldText(after.mid(head, after.size() - head - tail)) + after.right(tail);
}
