#pragma once

#include "common/ExportLine.h"
#include "common/Globals.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The export of stored InOut records of a date range to the transaction files, in the line
// format of the [Export] settings: every record, or each card's first and last record of each
// day. Lines go to the day files under [Export] Path, or all to one chosen file; each line is
// one open, append and close, so the live export may write to the same files meanwhile.
class TransactionExport {
public:
    struct Options {
        QDate from;
        QDate to;
        bool firstAndLast = true; // per day and card: its first and its last record
        QString fileName;         // empty: the day files
    };

    struct Result {
        enum class Failure { None, Database, File };
        bool ok = true;
        Failure failure = Failure::None;
        QString error;   // the database's or the file's reason (a file's names the file)
        qint64 lines = 0; // lines written, also when the export stopped
    };

    TransactionExport(const QSqlDatabase& db, const TExportSettings& settings, Options options);

    // Runs the export; stops at the first database or file failure.
    Result run();

    // Called before each day of a first-and-last export.
    std::function<void(const QDate& day)> onDay;
    // Called after each record: records done and the records of the current selection.
    std::function<void(qint64 done, qint64 total)> onProgress;

    // The statements: the whole range by date and time, and one day by card and time.
    static QString rangeSql(const QSqlDatabase& db);
    static QString daySql(const QSqlDatabase& db);

private:
    struct Record;
    bool exportRange(Result* r);
    bool exportDay(const QDate& day, Result* r);
    // Whether ValidExport and Filter let the record into the files.
    bool included(const Record& record) const;
    bool write(const Record& record, Result* r);

    QSqlDatabase m_db;
    TExportSettings m_settings;
    Options m_options;
    ExportLine::Appender m_out;
};
