/*
 * Reads report data from queries, models and fixed tables into a TReportTable, at once or in
 * slices. TReportDataSources finds a reader by name; the reader of a TReportQuery opens the
 * statement if needed and hands the query to QueryRows, which turns result rows into table rows.
 * In a sliced read the first slice goes into the table and the rest into a TRowStream, filled from
 * the event loop or on demand through ReadSlice, while another thread may wait in Row. The
 * stream's mutex guards its slices, its end flag and its reader.
 */
#include "reports/ReportData.h"

#include "common/SysLib.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <limits>

int TReportTable::fieldIndex(const QString& field) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TRowStream::Append(QVector<QVector<QVariant>>&& rows) {
    // An empty slice would repeat the last end in m_ends and wake the readers for nothing.
    if (rows.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_ends holds running totals: after ends 100 and 250, a slice of 50 rows adds 300. The
        // size is taken before std::move empties rows.
        const qsizetype end = (m_ends.empty() ? 0 : m_ends.back()) + rows.size();
        m_slices.push_back(std::make_shared<const QVector<QVector<QVariant>>>(std::move(rows)));
        m_ends.push_back(end);
    }
    m_more.notify_all();
}

void TRowStream::Finish(const QString& error) {
    std::function<bool()> reader; // let go of outside the lock (it holds the query)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_error = error;
        reader = std::move(m_readSlice);
        m_readSlice = nullptr;
    }
    m_more.notify_all();
}

void TRowStream::SetSliceReader(std::function<bool()> reader) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readSlice = std::move(reader);
}

bool TRowStream::ReadSlice() {
    std::function<bool()> reader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            return false;
        reader = m_readSlice; // a copy: reading may finish the stream, which drops its own
    }
    // Called without the lock, because the reader calls Append and Finish, which take the same
    // mutex.
    return reader && reader();
}

bool TRowStream::Finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

QString TRowStream::Error() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Waits until row r is in, and returns nullptr when the stream ended before it or stop is set. A
// row already in is returned even after a stop.
const QVector<QVariant>* TRowStream::Row(qsizetype r, const std::atomic<bool>* stop) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_ends.empty() || m_ends.back() <= r) {
        if (m_finished || (stop && stop->load()))
            return nullptr;
        // Woken by the next slice; the timeout only looks at the stop flag again.
        m_more.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Finds the first end greater than r: with ends 100 and 250, row 100 falls in slice 1, which
    // starts at 100, so it is that slice's row 0.
    const auto it = std::upper_bound(m_ends.begin(), m_ends.end(), r);
    const qsizetype slice = it - m_ends.begin();
    const qsizetype start = slice == 0 ? 0 : m_ends[slice - 1];
    // The pointer is used after the lock is gone. That works because each slice is a block of its
    // own, which later slices do not move; the stream must stay alive meanwhile.
    return &(*m_slices[slice])[r - start];
}

namespace {

// Reads the rows of an open query, a slice at a time if need be, sharing texts that repeat. With
// slices, the query is their first statement, and the next runs when one has given all it was asked.
class QueryRows {
public:
    QueryRows(std::shared_ptr<QSqlQuery> query, const QStringList& only, QStringList* fields, TReportSlices slices = {})
        : m_query(std::move(query)), m_slices(std::move(slices)) {
        const QSqlRecord rec = m_query->record();
        // An empty only list takes every column; otherwise names match whatever their case.
        // m_columns keeps each column's place in the query, which can differ from its place in the
        // table.
        for (int i = 0; i < rec.count(); ++i)
            if (only.isEmpty() || only.contains(rec.fieldName(i), Qt::CaseInsensitive)) {
                *fields << rec.fieldName(i);
                m_columns << i;
            }
        m_pools.resize(m_columns.size());
        for (const QString& field : m_slices.orderFields) {
            // The next slice starts from the order fields of the last row, so the statement must
            // select them even when only leaves them out of the table. A missing one is kept in
            // m_missing and fails the first read.
            m_orderColumns << rec.indexOf(field);
            if (m_orderColumns.last() < 0 && m_missing.isEmpty())
                m_missing = QStringLiteral("order field %1 not selected").arg(field);
        }
        m_last.resize(m_orderColumns.size());
    }

    // Up to max rows appended to *rows; false at the end of the rows (error: the driver's text).
    bool read(qsizetype max, QVector<QVector<QVariant>>* rows, QString* error) {
        if (!m_missing.isEmpty()) {
            *error = m_missing;
            return false;
        }
        const int n = int(m_columns.size());
        // Texts that repeat down a column (door names, status names, holders, days) are kept once
        // and shared; a column of mostly distinct texts stops being pooled.
        constexpr qsizetype PoolLimit = 20000;
        for (qsizetype read = 0; read < max;) {
            if (!m_query->next()) {
                if (m_query->lastError().isValid()) {
                    *error = m_query->lastError().text().trimmed();
                    return false;
                }
                // A slice that gave fewer rows than asked was the last.
                if (!m_slices || m_statementRows < TReportQuery::SliceRows || !nextSlice(error))
                    return false;
                // When the row total is an exact multiple of SliceRows, one more statement runs
                // and gives no rows; its count of 0 then ends the read.
                continue;
            }
            ++read;
            ++m_statementRows;
            for (qsizetype k = 0; k < m_orderColumns.size(); ++k)
                m_last[k] = m_query->value(m_orderColumns[k]);
            QVector<QVariant> row(n);
            for (int i = 0; i < n; ++i) {
                QVariant v = m_query->value(m_columns[i]);
                // Equal strings in one column come to share one buffer, through the copy of the
                // pooled QVariant. Once a column has 20000 distinct texts it is no longer looked
                // up at all, and later texts keep their own buffers.
                if (v.typeId() == QMetaType::QString && m_pools[i].size() < PoolLimit) {
                    const QString text = v.toString();
                    auto it = m_pools[i].constFind(text);
                    if (it == m_pools[i].constEnd())
                        it = m_pools[i].insert(text, v);
                    v = *it;
                }
                row[i] = std::move(v);
            }
            rows->append(std::move(row));
        }
        return true;
    }

private:
    // The statement of the slice after the last row read, run on the common connection.
    bool nextSlice(QString* error) {
        QList<QPair<QString, QVariant>> binds;
        const QString sql = m_slices.statement(m_last, TReportQuery::SliceRows, &binds);
        auto q = std::make_shared<QSqlQuery>(frmSysLib->adoConn);
        q->setForwardOnly(true);
        bool ok = q->prepare(sql);
        if (ok) {
            for (const auto& [name, value] : binds)
                q->bindValue(name, value);
            ok = q->exec();
        }
        if (!ok) {
            QueryFailed(*q, error);
            *error = error->trimmed();
            // The text must not stay empty: callers take an empty error as the normal end of the
            // rows.
            if (error->isEmpty())
                *error = QStringLiteral("query not open");
            return false;
        }
        // The old query is let go only after the new one has executed, so a failure leaves m_query
        // as it was.
        m_query->finish();
        m_query = std::move(q);
        m_statementRows = 0;
        return true;
    }

    std::shared_ptr<QSqlQuery> m_query;
    QVector<int> m_columns;
    QVector<QHash<QString, QVariant>> m_pools;
    TReportSlices m_slices;
    QVector<int> m_orderColumns;
    QList<QVariant> m_last;        // the order fields of the last row read
    qsizetype m_statementRows = 0; // rows read from the statement now running
    QString m_missing;
};

bool queryUsable(QSqlQuery& query, QString* error) {
    if (query.isActive() && query.isSelect())
        return true;
    *error = query.lastError().text().trimmed();
    if (error->isEmpty())
        *error = QStringLiteral("query not open");
    return false;
}

// The next slice into the stream; false when nothing was left to read (or nobody reads it: the
// report was closed).
bool readSlice(QueryRows& reader, const std::weak_ptr<TRowStream>& target, int sliceRows) {
    // Once everyone who held the stream has let go of it, lock() gives null and the reading ends.
    const std::shared_ptr<TRowStream> stream = target.lock();
    if (!stream || stream->Finished())
        return false;
    QVector<QVector<QVariant>> rows;
    QString error;
    const bool more = reader.read(sliceRows, &rows, &error);
    // Rows are added before Finish, since a last or failed read can still have given some.
    stream->Append(std::move(rows));
    if (!more)
        stream->Finish(error);
    // True even for the last slice, because something was done; the next call finds the stream
    // finished and returns false.
    return true;
}

// The rest of the rows, a slice per turn of the event loop, for as long as someone reads the stream.
void readOn(std::shared_ptr<QueryRows> reader, std::weak_ptr<TRowStream> target, int sliceRows) {
    // Each turn queues just one more, so other events are handled between slices. Calls through
    // the stream's ReadSlice use the same QueryRows, so the two share out the rows without
    // repeating any.
    QTimer::singleShot(0, qApp, [reader = std::move(reader), target = std::move(target), sliceRows]() mutable {
        if (readSlice(*reader, target, sliceRows))
            readOn(std::move(reader), std::move(target), sliceRows);
    });
}

} // namespace

// Every row of a dataset's open query, through its slices when it was opened in slices.
static bool ReadDatasetTable(const std::shared_ptr<QSqlQuery>& query, const TReportSlices& slices, TReportTable* table,
                             QString* error) {
    table->fields.clear();
    table->rows.clear();
    table->more.reset();
    if (!query || !queryUsable(*query, error))
        return false;
    // A query that can go back is rewound, in case rows were already read from it; a forward-only
    // one cannot be.
    if (!query->isForwardOnly())
        query->seek(QSql::BeforeFirstRow);
    QueryRows reader(query, table->only, &table->fields, slices);
    error->clear();
    // Without a real row limit the read ends with false even when all went well, so success is
    // judged by the error text, which is cleared first.
    reader.read(std::numeric_limits<qsizetype>::max(), &table->rows, error);
    return error->isEmpty();
}

bool ReadQueryTable(QSqlQuery& query, TReportTable* table, QString* error) {
    // Not owned here: the caller keeps the query.
    return ReadDatasetTable(std::shared_ptr<QSqlQuery>(&query, [](QSqlQuery*) {}), {}, table, error);
}

// The first slice now and the rest from the event loop; the reader keeps the query alive.
static bool ReadQuerySliced(const std::shared_ptr<QSqlQuery>& query, const TReportSlices& slices, TReportTable* table,
                            QString* error) {
    table->fields.clear();
    table->rows.clear();
    table->more.reset();
    if (!query || !queryUsable(*query, error))
        return false;
    if (!query->isForwardOnly())
        query->seek(QSql::BeforeFirstRow);
    auto reader = std::make_shared<QueryRows>(query, table->only, &table->fields, slices);
    error->clear();
    // False without an error means the rows ended within the first slice; more then stays null and
    // the table is whole. With exactly sliceRows rows a stream is still made, and its first read
    // finishes it.
    if (!reader->read(table->sliceRows, &table->rows, error))
        return error->isEmpty();
    table->more = std::make_shared<TRowStream>();
    // The stream holds the reader, and the reader only a weak pointer back: a shared one would be
    // a cycle keeping both alive until Finish.
    table->more->SetSliceReader([reader, target = std::weak_ptr<TRowStream>(table->more), rows = table->sliceRows] {
        return readSlice(*reader, target, rows);
    });
    readOn(std::move(reader), table->more, table->sliceRows);
    return true;
}

TReportTable ReadModelTable(const QAbstractItemModel& model) {
    TReportTable t;
    const int cols = model.columnCount();
    for (int c = 0; c < cols; ++c)
        t.fields << model.headerData(c, Qt::Horizontal).toString();
    const int rows = model.rowCount();
    t.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVector<QVariant> row(cols);
        for (int c = 0; c < cols; ++c)
            row[c] = model.index(r, c).data(Qt::EditRole);
        t.rows.append(std::move(row));
    }
    return t;
}

void TReportQuery::SetParameter(const QString& name, const QVariant& value) {
    // Replaced in place so that its position stays: Open binds names without a leading colon by
    // their index.
    for (auto& p : Parameters)
        if (p.first == name) {
            p.second = value;
            return;
        }
    Parameters.append({name, value});
}

void TReportQuery::SetSlices(TReportSlices slices) {
    // Keeps the SQL and parameters the slices were made for, so those must be set first. A later
    // change to either makes Sliced() false, and Open then runs SQL as one whole statement.
    m_slices = std::move(slices);
    m_slicesSql = SQL;
    m_slicesParameters = Parameters;
}

bool TReportQuery::Sliced() const {
    return m_slices && m_slicesSql == SQL && m_slicesParameters == Parameters;
}

bool TReportQuery::Active() const {
    return m_query && m_query->isActive();
}

bool TReportQuery::Open(QString* error) {
    if (!ConnectionReady(error))
        return false;
    if (SQL.trimmed().isEmpty()) {
        *error = QStringLiteral("no statement");
        return false;
    }
    auto q = std::make_shared<QSqlQuery>(frmSysLib->adoConn);
    // Read once into the report's table: the driver need not keep a second copy of every row.
    q->setForwardOnly(true);
    m_consumed = false;
    const bool sliced = Sliced();
    if (sliced) {
        // The first slice alone: the rest is asked for as it is read.
        QList<QPair<QString, QVariant>> binds;
        if (!q->prepare(m_slices.statement({}, SliceRows, &binds)))
            return QueryFailed(*q, error);
        for (const auto& [name, value] : binds)
            q->bindValue(name, value);
    } else {
        if (!q->prepare(SQL))
            return QueryFailed(*q, error);
        for (int i = 0; i < Parameters.size(); ++i) {
            if (Parameters[i].first.startsWith(QLatin1Char(':')))
                q->bindValue(Parameters[i].first, Parameters[i].second);
            else
                q->bindValue(i, Parameters[i].second);
        }
    }
    if (!q->exec())
        return QueryFailed(*q, error);
    // Reached only after a successful exec, so a failed Open leaves the query opened earlier in
    // place.
    m_query = std::move(q);
    m_openedSql = SQL;
    m_openedParameters = Parameters;
    m_openedSlices = sliced ? m_slices : TReportSlices();
    m_assigned = false;
    return true;
}

bool TReportQuery::Stale() const {
    return Active() && !m_assigned &&
           (m_openedSql != SQL || m_openedParameters != Parameters || Sliced() != bool(m_openedSlices));
}

void TReportQuery::Close() {
    // Drops this object's share only: a sliced read still under way keeps its own and goes on.
    m_query.reset();
}

void TReportQuery::Assign(QSqlQuery&& executed) {
    m_consumed = false;
    m_openedSlices = TReportSlices();
    m_query = std::make_shared<QSqlQuery>(std::move(executed));
}

void TReportDataSources::RegisterDataset(const QString& name, TReportQuery* dataset) {
    RegisterReader(name, [dataset](TReportTable* t, QString* e) {
        // A forward-only query gives its rows once, so one already read is opened again, as is one
        // closed or changed since. dataset is held as a plain pointer and must live as long as its
        // registration.
        if ((!dataset->Active() || dataset->Stale() || dataset->Consumed()) && !dataset->Open(e))
            return false;
        const bool ok = t->sliceRows > 0 ? ReadQuerySliced(dataset->SharedQuery(), dataset->OpenedSlices(), t, e)
                                         : ReadDatasetTable(dataset->SharedQuery(), dataset->OpenedSlices(), t, e);
        dataset->SetConsumed();
        return ok;
    });
}

void TReportDataSources::RegisterReader(const QString& name, Reader reader) {
    // Lower-cased keys make lookups ignore case, while m_names keeps the spelling given, for lists
    // and messages. Registering a name again replaces its reader.
    m_readers.insert(name.toLower(), std::move(reader));
    m_names.insert(name.toLower(), name);
}

void TReportDataSources::RegisterQuery(const QString& name, QSqlQuery* query) {
    RegisterReader(name, [query](TReportTable* t, QString* e) { return ReadQueryTable(*query, t, e); });
}

void TReportDataSources::RegisterModel(const QString& name, QAbstractItemModel* model) {
    // A model deleted in the meantime gives an empty table instead of a dangling pointer.
    QPointer<QAbstractItemModel> guard(model);
    RegisterReader(name, [guard](TReportTable* t, QString*) {
        *t = guard ? ReadModelTable(*guard) : TReportTable();
        return true;
    });
}

void TReportDataSources::RegisterTable(const QString& name, const TReportTable& table) {
    RegisterReader(name, [table](TReportTable* t, QString*) {
        *t = table;
        return true;
    });
}

void TReportDataSources::Unregister(const QString& name) {
    m_readers.remove(name.toLower());
    m_names.remove(name.toLower());
}

bool TReportDataSources::Contains(const QString& name) const {
    return m_readers.contains(name.toLower());
}

QStringList TReportDataSources::Names() const {
    QStringList names = m_names.values();
    names.sort(Qt::CaseInsensitive);
    return names;
}

bool TReportDataSources::Read(const QString& name, TReportTable* table, QString* error) const {
    const auto it = m_readers.constFind(name.toLower());
    // An unknown name is no error here: the table comes back empty.
    if (it == m_readers.constEnd()) {
        *table = TReportTable();
        return true;
    }
    return (*it)(table, error);
}

bool TReportDataSources::ReadSome(const QStringList& names, QHash<QString, std::shared_ptr<const TReportTable>>* tables,
                                  QString* error, const QHash<QString, QStringList>& fields, const QString& sliced,
                                  int sliceRows) const {
    tables->clear();
    for (const QString& name : names) {
        const QString key = name.toLower();
        const auto it = m_readers.constFind(key);
        // Unknown names are passed over, and "Doors" after "doors" is not read twice.
        if (it == m_readers.constEnd() || tables->contains(key))
            continue;
        auto t = std::make_shared<TReportTable>();
        t->only = fields.value(key);
        // sliced is compared as given with the lower-cased key, so it must arrive in lower case,
        // as must the keys of fields.
        if (key == sliced)
            t->sliceRows = sliceRows;
        QString e;
        if (!it.value()(t.get(), &e)) {
            *error = m_names.value(key) + QStringLiteral(": ") + e;
            return false;
        }
        tables->insert(key, t);
    }
    return true;
}
