/*
 * Builds a text line for an event from configurable fields and separators and appends it to a file
 * per day. WriteExportLine is the live path: it applies the filters, reads the stamp, looks up the
 * card and the event code, builds the line and passes it to Append. Append and AppendTo use an
 * Appender for a single line, while a caller with many lines can hold one so that the file stays
 * open. Both ways end in Appender::toFile, which asks FileGuard before it opens a file.
 */
#include "common/ExportLine.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "platform/FileGuard.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace ExportLine {

namespace {

// Pads with zeros but does not cut: 7 at width 3 gives "007", 1234 gives "1234".
QString number(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString fieldText(const TExportSettings& s, QChar digit, const Fields& f) {
    const QDate d = f.stamp.date();
    const QTime t = f.stamp.time();
    const bool separators = s.DateTimeSpace == 1;
    const bool seconds = s.Second == 1;
    switch (digit.unicode()) {
    case '1':
        return number(f.controllerID, 3);
    case '2':
        // Widths 1 to 6 as the settings dialog offers; anything else keeps the start-up default.
        return number(f.cardNo, s.CardNumber >= 1 && s.CardNumber <= 6 ? s.CardNumber : 4);
    case '3':
        return separators ? number(d.year(), 4) + u'/' + number(d.month(), 2) + u'/' + number(d.day(), 2)
                          : number(d.year(), 4) + number(d.month(), 2) + number(d.day(), 2);
    case '4': {
        const QString sep = separators ? QStringLiteral(":") : QString();
        QString text = number(t.hour(), 2) + sep + number(t.minute(), 2);
        if (seconds)
            text += sep + number(t.second(), 2);
        return text;
    }
    case '5':
        return f.code;
    case '6':
        return f.staff;
    case '7':
        return f.holder;
    case '8':
        return f.userText;
    default:
        return {};
    }
}

bool isField(QChar c) { return c >= u'1' && c <= u'8'; }

} // namespace

// With Order "13", field texts "[" and "]", space text "," and no date separators, controller 1 on
// 1 May 2001 gives "[001],[20010501]" between the first and last texts.
QString Build(const TExportSettings& s, const Fields& f) {
    QString line = s.FirstChar;
    for (qsizetype i = 0; i < s.Order.size(); ++i) {
        const QChar c = s.Order[i];
        // A character that names no field still stands as an empty field, so that the columns
        // of the line stay where a reader of the file counts them.
        line += s.FieldFirstChar + (isField(c) ? fieldText(s, c, f) : QString()) + s.FieldLastChar;
        if (i + 1 < s.Order.size())
            line += s.SpaceChar;
    }
    return line + s.LastChar;
}

// Path is joined without a separator, so it has to end with one. For "/exp/" and 1 May 2001 the
// result is "/exp/20010501.txt", or "/exp/200105/01.txt" when SubDir is 1.
QString FileFor(const TExportSettings& s, const QDate& day, QString* monthFolder) {
    const QString path = s.Path.trimmed();
    if (s.SubDir == 1) {
        const QString folder = path + number(day.year(), 4) + number(day.month(), 2);
        if (monthFolder)
            *monthFolder = folder;
        return folder + u'/' + number(day.day(), 2) + QStringLiteral(".txt");
    }
    if (monthFolder)
        monthFolder->clear();
    return path + number(day.year(), 4) + number(day.month(), 2) + number(day.day(), 2) + QStringLiteral(".txt");
}

QDateTime ParseStamp(const QString& stamp) {
    if (stamp.size() != 14)
        return {};
    // isDigit also accepts digits of other scripts, hence the limit to ASCII.
    for (QChar c : stamp)
        if (!c.isDigit() || c.unicode() > 127)
            return {};
    const QDate d(stamp.mid(0, 4).toInt(), stamp.mid(4, 2).toInt(), stamp.mid(6, 2).toInt());
    const QTime t(stamp.mid(8, 2).toInt(), stamp.mid(10, 2).toInt(), stamp.mid(12, 2).toInt());
    // Fourteen digits may still be no date: "20010230120000" names 30 February and is refused
    // here.
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

bool Selected(const TExportSettings& s, int controllerID, int inOutTypeNo) {
    if (s.AutoExport != 1)
        return false;
    // With ValidExport set, type 19 still passes and type 20 does not.
    if (s.ValidExport != 0 && inOutTypeNo >= 20)
        return false;
    return FilterAccepts(s.Filter, controllerID);
}

bool FilterAccepts(const QString& filter, int controllerID) {
    if (filter.isEmpty())
        return true;
    // An ID above 999 becomes four digits long and cannot match a group of three.
    const QString id = number(controllerID, 3);
    qsizetype i = 0;
    while (i < filter.size()) {
        if (!filter[i].isDigit() || filter[i].unicode() > 127) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < filter.size() && filter[end].isDigit() && filter[end].unicode() <= 127)
            ++end;
        // One or two digits left at the end of a run are ignored: "00100212" lets 1 and 2 through,
        // not 12. A filter without any digits is not empty and so lets no controller through.
        for (qsizetype p = i; p + 3 <= end; p += 3)
            if (QStringView(filter).mid(p, 3) == id)
                return true;
        i = end;
    }
    return false;
}

// The temporary Appender is destroyed at the end of the statement, which closes the file.
bool Append(const TExportSettings& s, const QDate& day, const QString& line, QString* error) {
    return Appender(s).toDay(day, line, error);
}

bool AppendTo(const QString& file, const QString& line, QString* error) {
    // Default settings are enough, as toFile does not read them.
    return Appender(TExportSettings()).toFile(file, line, error);
}

Appender::Appender(const TExportSettings& settings) : m_settings(settings) {}

Appender::~Appender() = default;

bool Appender::toDay(const QDate& day, const QString& line, QString* error) {
    QString monthFolder;
    const QString file = FileFor(m_settings, day, &monthFolder);
    // Folders are made only when the file is about to be opened. The results of mkdir are ignored
    // because it also returns false for an existing folder; one that is really missing shows up as
    // an open error in toFile.
    if (file != m_file.fileName() || !m_file.isOpen()) {
        // One level each, as the folders are meant to be made: a missing parent of Path is an error.
        QDir().mkdir(m_settings.Path.trimmed());
        if (!monthFolder.isEmpty())
            QDir().mkdir(monthFolder);
    }
    return toFile(file, line, error);
}

bool Appender::toFile(const QString& file, const QString& line, QString* error) {
    // The name and open state of m_file tell whether the last file can be reused. The guard is
    // asked before the open, which would create the file. After a refusal m_file is closed, so the
    // next call starts afresh.
    if (file != m_file.fileName() || !m_file.isOpen()) {
        m_file.close();
        // The export path may be set to anything: never append to the database or the settings.
        if (const QString refused = FileGuard::writeRefusal(file); !refused.isEmpty()) {
            if (error)
                *error = GetMessageText(QStringLiteral("FileProtected"), CommonLanguageFile)
                             .replace(QLatin1String("%1"), refused);
            return false;
        }
        m_file.setFileName(file);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(file, m_file.errorString());
            m_file.setFileName(QString());
            return false;
        }
    }
    // One write at the end of the file per line, at once: other writers appending to the same
    // file meanwhile never split a line.
    const QByteArray data = (line + QStringLiteral("\r\n")).toUtf8();
    // write may only fill the buffer of QFile, so an error such as a full disk can first appear at
    // the flush.
    if (m_file.write(data) != data.size() || !m_file.flush()) {
        // The reason is read before close, which resets it. Closing and clearing the name make the
        // next line open the file anew.
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, m_file.errorString());
        m_file.close();
        m_file.setFileName(QString());
        return false;
    }
    return true;
}

} // namespace ExportLine

bool WriteExportLine(int controllerID, int inOutTypeNo, int cardNo, const QString& stamp, QString* error) {
    // Decided before anything else, so an event the settings leave out needs neither a valid stamp
    // nor a connection.
    if (!ExportLine::Selected(ExportSettings, controllerID, inOutTypeNo))
        return true;
    ExportLine::Fields f;
    f.controllerID = controllerID;
    f.cardNo = cardNo;
    f.stamp = ExportLine::ParseStamp(stamp);
    if (!f.stamp.isValid()) {
        if (error)
            *error = QStringLiteral("invalid event date and time \"%1\"").arg(stamp);
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    // Without a card number, or when the card has no row, staff, holder and user text stay empty
    // and the line is still written.
    if (cardNo > 0) {
        q.prepare(QStringLiteral("SELECT Staff, Holder, UserDefinable1 FROM Card WHERE CardNo=:CardNo"));
        q.bindValue(QStringLiteral(":CardNo"), cardNo);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        if (q.next()) {
            f.staff = q.value(0).toString().trimmed();
            f.holder = q.value(1).toString().trimmed();
            f.userText = q.value(2).toString().trimmed();
        }
    }
    q.prepare(QStringLiteral("SELECT InOutTypeCode FROM InOutType WHERE InOutTypeNo=:InOutTypeNo"));
    q.bindValue(QStringLiteral(":InOutTypeNo"), inOutTypeNo);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    f.code = q.next() ? q.value(0).toString().trimmed() : QStringLiteral("00");
    // Releases the result before the file work begins.
    q.finish();
    // The file follows the date of the event, not today's, so an event that arrives late goes to
    // its own day.
    return ExportLine::Append(ExportSettings, f.stamp.date(), ExportLine::Build(ExportSettings, f), error);
}
