#include "records/RecordModel.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

RecordModel::RecordModel(const QSqlDatabase& db, Records::Selection selection, QList<Records::Column> columns,
                         QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_chosen(std::move(selection)), m_selection(m_chosen),
      m_columns(std::move(columns)) {
    for (const Records::Column& c : m_columns)
        m_isDate << c.field.endsWith(QLatin1String("Date"));
}

bool RecordModel::open(QString* error) {
    beginResetModel();
    m_pages.clear();
    m_known.clear();
    m_days.clear();
    m_count = 0;
    m_failed = false;
    m_error.clear();
    m_lastSkip = 0;
    m_selection = m_chosen;
    QString why;
    const bool ok = countRows(&why) && (m_count == 0 || readPage(0, &why));
    if (!ok) {
        m_error = why;
        m_failed = true;
        m_count = 0;
        m_pages.clear();
        m_days.clear();
        m_known.clear();
        if (error)
            *error = why;
    }
    endResetModel();
    return ok;
}

bool RecordModel::countRows(QString* error) {
    const SqlDialect dialect(m_db);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString byDay = Records::dayCounts(m_chosen);
    if (!Records::run(q, byDay.isEmpty() ? dialect.countRows(m_chosen.sql) : byDay, m_chosen.binds, error))
        return false;
    qint64 total = 0;
    QVariant newest;
    while (q.next()) {
        if (byDay.isEmpty()) {
            total = q.value(0).toLongLong();
            continue;
        }
        // A grid addresses rows by int: a selection beyond that shows its first 2^31 - 1 rows.
        if (total >= std::numeric_limits<int>::max())
            break;
        m_days.append({q.value(0), int(total)});
        total += q.value(1).toLongLong();
        const QVariant dayNewest = q.value(2);
        if (newest.isNull() || (!dayNewest.isNull() && dayNewest.toLongLong() > newest.toLongLong()))
            newest = dayNewest;
    }
    if (q.lastError().isValid())
        return QueryFailed(q, error);
    m_count = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    if (!byDay.isEmpty())
        m_selection = Records::upTo(m_chosen, newest);
    return true;
}

bool RecordModel::readPage(int page, QString* error) {
    const int first = page * PageRows;
    const int end = std::min(first + PageRows, m_count);
    const bool ordered = !m_selection.order.isEmpty();
    // Where to read from: the start of the selection, unless a place nearer to the page is known.
    Records::Seek seek;
    qint64 skip = first;
    const auto consider = [&](Records::Seek::From from, bool backward, qint64 rows, const QVariant& day,
                              const QList<QVariant>& row) {
        if (rows >= skip)
            return;
        skip = rows;
        seek.from = from;
        seek.backward = backward;
        seek.day = day;
        seek.row = row;
    };
    if (ordered) {
        // A row known before the page (read on after it) or after it (read back before it).
        auto known = m_known.lowerBound(first);
        if (known != m_known.begin())
            consider(Records::Seek::From::Row, false, first - (std::prev(known).key() + 1), {},
                     std::prev(known).value());
        known = m_known.lowerBound(end);
        if (known != m_known.end())
            consider(Records::Seek::From::Row, true, known.key() - end, {}, known.value());
        // The start of the day of the page's first row, the end of the day of its last.
        const auto dayOf = [this](int row) {
            return std::prev(
                std::upper_bound(m_days.cbegin(), m_days.cend(), row, [](int r, const Day& d) { return r < d.first; }));
        };
        if (!m_days.isEmpty()) {
            const auto from = dayOf(first);
            consider(Records::Seek::From::Day, false, first - from->first, from->value, {});
            const auto to = dayOf(end - 1);
            const int dayEnd = std::next(to) == m_days.cend() ? m_count : std::next(to)->first;
            consider(Records::Seek::From::Day, true, dayEnd - end, to->value, {});
        }
        consider(Records::Seek::From::Edge, true, m_count - end, {}, {});
    }
    seek.skip = skip;

    const SqlDialect dialect(m_db);
    QList<QPair<QString, QVariant>> binds = m_selection.binds;
    const QString sql = Records::readRows(m_selection, dialect, seek, end - first, &binds);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!Records::run(q, sql, binds, error))
        return false;
    QVector<int> fields, orderFields;
    const QSqlRecord record = q.record();
    for (const Records::Column& c : m_columns)
        fields << record.indexOf(c.field);
    for (const Records::OrderColumn& c : m_selection.order)
        orderFields << record.indexOf(c.field);
    const auto keyOf = [&q, &orderFields] {
        QList<QVariant> key;
        for (int f : orderFields)
            key << (f >= 0 ? q.value(f) : QVariant());
        return key;
    };
    Page read;
    read.rows.reserve(end - first);
    QList<QVariant> firstKey, lastKey;
    while (q.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i] >= 0)
                row[i] = q.value(fields[i]);
        read.rows << row;
        if (ordered) {
            if (read.rows.size() == 1)
                firstKey = keyOf();
            lastKey = keyOf();
        }
    }
    if (q.lastError().isValid())
        return QueryFailed(q, error);
    if (seek.backward) {
        std::reverse(read.rows.begin(), read.rows.end());
        std::swap(firstKey, lastKey);
    }
    // Fewer rows than counted: records were removed meanwhile (another station's purge). The rows
    // read stay; their places are not remembered, as they are no longer where the count put them.
    if (ordered && read.rows.size() == end - first) {
        remember(first, firstKey);
        remember(end - 1, lastKey);
    }
    m_lastSkip = skip;
    read.used = ++m_clock;
    m_pages.insert(page, std::move(read));
    while (m_pages.size() > HeldPages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_pages.erase(oldest);
    }
    return true;
}

void RecordModel::remember(int row, const QList<QVariant>& key) {
    m_known.insert(row, key);
    // Too many: the place farthest from this one goes (the first or the last, as they are in order).
    while (m_known.size() > KnownRows) {
        if (row - m_known.firstKey() > m_known.lastKey() - row)
            m_known.erase(m_known.begin());
        else
            m_known.erase(std::prev(m_known.end()));
    }
}

const QVector<QVariant>* RecordModel::rowAt(int row) {
    if (row < 0 || row >= m_count)
        return nullptr;
    const int page = row / PageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (m_failed)
            return nullptr;
        QString error;
        if (!readPage(page, &error)) {
            // Asked while the grid draws: the message waits until the drawing is done, and is
            // given once (the rows not read show empty until the view is opened again).
            m_failed = true;
            m_error = error;
            QMetaObject::invokeMethod(
                this, [this, error] { emit fetchFailed(error); }, Qt::QueuedConnection);
            return nullptr;
        }
        it = m_pages.find(page);
    }
    it->used = ++m_clock;
    const int at = row - page * PageRows;
    return at < it->rows.size() ? &it->rows[at] : nullptr;
}

QVariant RecordModel::raw(int row, int column) const {
    // Reading a page changes what is held, not what the model shows.
    const QVector<QVariant>* r = const_cast<RecordModel*>(this)->rowAt(row);
    return r && column >= 0 && column < r->size() ? r->at(column) : QVariant();
}

int RecordModel::heldRows() const {
    int rows = 0;
    for (const Page& p : m_pages)
        rows += int(p.rows.size());
    return rows;
}

void RecordModel::release() {
    beginResetModel();
    QHash<int, Page>().swap(m_pages);
    m_known.clear();
    QVector<Day>().swap(m_days);
    m_count = 0;
    endResetModel();
#ifdef __GLIBC__
    // The rows were many small blocks: without a trim the process keeps their pages.
    malloc_trim(0);
#endif
}

void RecordModel::setTitles(const QStringList& titles) {
    m_titles = titles;
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

int RecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int RecordModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant RecordModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const QVariant v = raw(index.row(), index.column());
    if (v.isNull())
        return QString(); // a record whose code, card or user has no row shows an empty name
    if (m_isDate[index.column()])
        return SqlDialect::toDate(v).toString(QStringLiteral("yyyy/MM/dd"));
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed();
    return v;
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < m_titles.size())
            return m_titles[section];
        return section < m_columns.size() ? QVariant(m_columns[section].field) : QVariant();
    }
    return section + 1;
}
