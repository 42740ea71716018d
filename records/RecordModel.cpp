#include "records/RecordModel.h"

#include "common/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

RecordModel::RecordModel(const QSqlDatabase& db, Records::Selection selection, QList<Records::Column> columns,
                         QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_selection(std::move(selection)), m_columns(std::move(columns)) {
    for (const Records::Column& c : m_columns)
        m_isDate << c.field.endsWith(QLatin1String("Date"));
}

bool RecordModel::open(QString* error) {
    beginResetModel();
    QVector<QVector<QVariant>>().swap(m_rows); // clear() would keep a year's row table allocated
    m_last.clear();
    m_atEnd = false;
    m_error.clear();
    const bool ok = readPage(FirstPage, false, error);
    endResetModel();
    return ok;
}

bool RecordModel::readPage(int count, bool announce, QString* error) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const bool seeking = !m_selection.order.isEmpty();
    QList<QPair<QString, QVariant>> binds = m_selection.binds;
    const SqlDialect dialect(m_db);
    const bool whole = count == std::numeric_limits<int>::max();
    const QList<QVariant> last = m_rows.isEmpty() ? QList<QVariant>() : m_last;
    const QString sql = seeking ? Records::nextRows(m_selection, dialect, last, whole ? 0 : count, &binds)
                                : dialect.page(m_selection.sql, m_rows.size(), count);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const auto& [name, value] : binds)
            q.bindValue(u':' + name, value);
        ok = q.exec();
    }
    if (!ok) {
        m_error = q.lastError().text();
        m_atEnd = true;
        if (error)
            *error = m_error;
        return false;
    }
    QVector<int> fields, orderFields;
    const QSqlRecord record = q.record();
    for (const Records::Column& c : m_columns)
        fields << record.indexOf(c.field);
    for (const Records::OrderColumn& c : m_selection.order)
        orderFields << record.indexOf(c.field);
    int read = 0;
    QVector<QVector<QVariant>> page;
    while (q.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i] >= 0)
                row[i] = q.value(fields[i]);
        page << row;
        ++read;
        if (seeking) {
            m_last.clear();
            for (int f : orderFields)
                m_last << (f >= 0 ? q.value(f) : QVariant());
        }
    }
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        m_atEnd = true;
        if (error)
            *error = m_error;
        return false;
    }
    if (read < count)
        m_atEnd = true;
    if (!page.isEmpty()) {
        if (announce)
            beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + page.size() - 1);
        m_rows += page;
        if (announce)
            endInsertRows();
    }
    return true;
}

bool RecordModel::fetchAll(QString* error) {
    // The rest in one statement: a report reads every row, page statements would scan again.
    if (!m_atEnd && !readPage(std::numeric_limits<int>::max(), true, error))
        return false;
    return true;
}

void RecordModel::release() {
    beginResetModel();
    QVector<QVector<QVariant>>().swap(m_rows);
    m_last.clear();
    m_atEnd = true;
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

int RecordModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int RecordModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant RecordModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariant& v = m_rows[index.row()][index.column()];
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

bool RecordModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !m_atEnd; }

void RecordModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd)
        return;
    const int count = std::clamp(int(m_rows.size()), int(FirstPage), int(LargestPage));
    QString error;
    if (!readPage(count, true, &error))
        emit fetchFailed(error);
}
