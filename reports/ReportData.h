#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAbstractItemModel;
#include <QSqlQuery>

// The rows of a long query that go on being read, slice by slice on the thread that owns the
// connection, while a report is already prepared from the first ones on a thread of its own.
class TRowStream {
public:
    // Reading side: the next rows, in order; then the end (error: why the reading stopped early).
    void Append(QVector<QVector<QVariant>>&& rows);
    void Finish(const QString& error = QString());
    bool Finished() const;
    QString Error() const;
    // Preparing side: row r of the stream, waiting until it is read; null when the stream ended
    // before it or stop was set meanwhile. A row once returned stays where it is.
    const QVector<QVariant>* Row(qsizetype r, const std::atomic<bool>* stop = nullptr) const;
    // On the reading side's thread: reads the next slice now (false when nothing is left to read).
    // A wait on that thread for what the preparation makes reads on through this, so that the
    // preparation never waits for a turn of the event loop that the wait holds up.
    bool ReadSlice();
    void SetSliceReader(std::function<bool()> reader);

private:
    mutable std::mutex m_mutex;
    std::function<bool()> m_readSlice; // cleared when the stream is finished
    mutable std::condition_variable m_more;
    std::vector<std::shared_ptr<const QVector<QVector<QVariant>>>> m_slices;
    std::vector<qsizetype> m_ends; // rows up to the end of each slice
    bool m_finished = false;
    QString m_error;
};

// A data source as a report reads it: named fields and rows, read into memory when the report is
// prepared, so that a query may be rebuilt by its form afterwards without touching the pages.
struct TReportTable {
    QStringList only; // set before reading: the fields the report addresses (empty: all are read)
    // Set before reading: a dataset reads this many rows at once and the rest into `more`, in
    // slices from the event loop (0: everything at once).
    int sliceRows = 0;
    QStringList fields;
    QVector<QVector<QVariant>> rows;
    std::shared_ptr<TRowStream> more; // the rows after `rows`, still being read; null: none
    int fieldIndex(const QString& field) const; // case-insensitive; -1 when absent
};

// Reads the rows of an executed query from its first row (a scrollable query is rewound). False
// with the database's text when the query is not active.
bool ReadQueryTable(QSqlQuery& query, TReportTable* table, QString* error);
// Reads a table model: the horizontal header texts are the field names.
TReportTable ReadModelTable(const QAbstractItemModel& model);

// How a long dataset is read a slice at a time: each slice a statement of its own that goes on
// after the last row of the one before, in a total order an index gives. A server that would sort a
// whole result before its first row (and a driver that stores it whole on exec) answers a slice at
// once.
struct TReportSlices {
    QStringList orderFields; // the result fields of the total order, in order
    // The statement of the next count rows after last (the order fields' values in the last row
    // read; empty: from the first row), with its values appended to *binds by name (":date1").
    std::function<QString(const QList<QVariant>& last, int count, QList<QPair<QString, QVariant>>* binds)> statement;
    explicit operator bool() const { return bool(statement); }
};

// A dataset of the report data module: a statement with its parameters and the query that holds
// its rows while open. A report opens a closed dataset itself when it is prepared, and opens it
// again when its SQL or parameters were changed since it was opened.
class TReportQuery {
public:
    explicit TReportQuery(const QString& sql = QString()) : SQL(sql) {}

    QString SQL;
    // Values bound by name (":date1") or, for "?" placeholders, in order.
    QList<QPair<QString, QVariant>> Parameters;
    QSqlQuery* Query() { return m_query.get(); }
    std::shared_ptr<QSqlQuery> SharedQuery() const { return m_query; }

    void SetParameter(const QString& name, const QVariant& value);
    // Reads the dataset in slices of SliceRows rows. They belong to the SQL and parameters held
    // when they are set: a form that changes either without setting slices again reads it whole.
    void SetSlices(TReportSlices slices);
    bool Sliced() const;
    // Those of the open query (empty: it was opened whole, e.g. the first statement returns all).
    const TReportSlices& OpenedSlices() const { return m_openedSlices; }
    static constexpr int SliceRows = 2000;
    bool Active() const;
    // Whether the open query was made from other SQL or parameters than the dataset holds now.
    bool Stale() const;
    // Prepares SQL on the common connection, binds the parameters and executes. False with the
    // database's text.
    bool Open(QString* error);
    void Close();
    // Takes a query the caller has executed (e.g. with the date-range helpers).
    void Assign(QSqlQuery&& executed);
    // Whether the rows of the query this dataset opened were read already: its query reads
    // forward only (the driver keeps no copy of the rows), so a further report opens it again.
    bool Consumed() const { return m_consumed; }
    void SetConsumed() { m_consumed = !m_assigned && m_query && m_query->isForwardOnly(); }

private:
    std::shared_ptr<QSqlQuery> m_query;
    QString m_openedSql;
    QList<QPair<QString, QVariant>> m_openedParameters;
    bool m_assigned = false;
    bool m_consumed = false;
    TReportSlices m_slices;
    QString m_slicesSql;
    QList<QPair<QString, QVariant>> m_slicesParameters;
    TReportSlices m_openedSlices;
};

// The data sources a report may address by name ("frDSCard"). Each entry is a reader called when
// a report is prepared; the entries point at queries and models owned elsewhere.
class TReportDataSources {
public:
    using Reader = std::function<bool(TReportTable*, QString*)>;

    // An executed query (kept by the caller; read when the report is prepared).
    void RegisterQuery(const QString& name, QSqlQuery* query);
    // A dataset, opened when the report is prepared and it is closed.
    void RegisterDataset(const QString& name, TReportQuery* dataset);
    // A model with header texts as field names (QStandardItemModel, QSqlQueryModel, ...).
    void RegisterModel(const QString& name, QAbstractItemModel* model);
    // A fixed table, e.g. built in memory by the caller.
    void RegisterTable(const QString& name, const TReportTable& table);
    void RegisterReader(const QString& name, Reader reader);
    void Unregister(const QString& name);
    bool Contains(const QString& name) const;
    QStringList Names() const;

    // Reads the named sources that are registered (keys of *tables: lower-case names); false with
    // the first failing source's name and text (the database's own).
    // fields: per lower-case name, the fields the report addresses; a query source reads only
    // those (a long report holds no column it never prints).
    // sliced: the lower-case name of the source read in slices (TReportTable::sliceRows), if any.
    bool ReadSome(const QStringList& names, QHash<QString, std::shared_ptr<const TReportTable>>* tables,
                  QString* error, const QHash<QString, QStringList>& fields = {}, const QString& sliced = {},
                  int sliceRows = 0) const;
    // Reads one source (for the designer's field list).
    bool Read(const QString& name, TReportTable* table, QString* error) const;

private:
    QHash<QString, Reader> m_readers; // key: lower-case name
    QHash<QString, QString> m_names;  // lower-case -> as registered
};
