#include "reports/ReportData.h"

#include "common/SysLib.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

int TReportTable::fieldIndex(const QString& field) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ReadQueryTable(QSqlQuery& query, TReportTable* table, QString* error) {
    table->fields.clear();
    table->rows.clear();
    if (!query.isActive() || !query.isSelect()) {
        *error = query.lastError().text().trimmed();
        if (error->isEmpty())
            *error = QStringLiteral("query not open");
        return false;
    }
    const QSqlRecord rec = query.record();
    QVector<int> columns;
    for (int i = 0; i < rec.count(); ++i)
        if (table->only.isEmpty() || table->only.contains(rec.fieldName(i), Qt::CaseInsensitive)) {
            table->fields << rec.fieldName(i);
            columns << i;
        }
    const int n = int(columns.size());
    if (!query.isForwardOnly())
        query.seek(QSql::BeforeFirstRow);
    // Texts that repeat down a column (door names, status names, holders, days) are kept once and
    // shared; a column of mostly distinct texts stops being pooled.
    constexpr qsizetype PoolLimit = 20000;
    QVector<QHash<QString, QVariant>> pools(n);
    while (query.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = query.value(columns[i]);
            if (v.typeId() == QMetaType::QString && pools[i].size() < PoolLimit) {
                const QString text = v.toString();
                auto it = pools[i].constFind(text);
                if (it == pools[i].constEnd())
                    it = pools[i].insert(text, v);
                v = *it;
            }
            row[i] = std::move(v);
        }
        table->rows.append(std::move(row));
    }
    if (query.lastError().isValid()) {
        *error = query.lastError().text().trimmed();
        return false;
    }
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
    for (auto& p : Parameters)
        if (p.first == name) {
            p.second = value;
            return;
        }
    Parameters.append({name, value});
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
    if (!q->prepare(SQL))
        return QueryFailed(*q, error);
    for (int i = 0; i < Parameters.size(); ++i) {
        if (Parameters[i].first.startsWith(QLatin1Char(':')))
            q->bindValue(Parameters[i].first, Parameters[i].second);
        else
            q->bindValue(i, Parameters[i].second);
    }
    if (!q->exec())
        return QueryFailed(*q, error);
    m_query = std::move(q);
    m_openedSql = SQL;
    m_openedParameters = Parameters;
    m_assigned = false;
    return true;
}

bool TReportQuery::Stale() const {
    return Active() && !m_assigned && (m_openedSql != SQL || m_openedParameters != Parameters);
}

void TReportQuery::Close() {
    m_query.reset();
}

void TReportQuery::Assign(QSqlQuery&& executed) {
    m_consumed = false;
    m_query = std::make_shared<QSqlQuery>(std::move(executed));
}

void TReportDataSources::RegisterDataset(const QString& name, TReportQuery* dataset) {
    RegisterReader(name, [dataset](TReportTable* t, QString* e) {
        if ((!dataset->Active() || dataset->Stale() || dataset->Consumed()) && !dataset->Open(e))
            return false;
        const bool ok = ReadQueryTable(*dataset->Query(), t, e);
        dataset->SetConsumed();
        return ok;
    });
}

void TReportDataSources::RegisterReader(const QString& name, Reader reader) {
    m_readers.insert(name.toLower(), std::move(reader));
    m_names.insert(name.toLower(), name);
}

void TReportDataSources::RegisterQuery(const QString& name, QSqlQuery* query) {
    RegisterReader(name, [query](TReportTable* t, QString* e) { return ReadQueryTable(*query, t, e); });
}

void TReportDataSources::RegisterModel(const QString& name, QAbstractItemModel* model) {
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
    if (it == m_readers.constEnd()) {
        *table = TReportTable();
        return true;
    }
    return (*it)(table, error);
}

bool TReportDataSources::ReadSome(const QStringList& names, QHash<QString, std::shared_ptr<const TReportTable>>* tables,
                                  QString* error, const QHash<QString, QStringList>& fields) const {
    tables->clear();
    for (const QString& name : names) {
        const QString key = name.toLower();
        const auto it = m_readers.constFind(key);
        if (it == m_readers.constEnd() || tables->contains(key))
            continue;
        auto t = std::make_shared<TReportTable>();
        t->only = fields.value(key);
        QString e;
        if (!it.value()(t.get(), &e)) {
            *error = m_names.value(key) + QStringLiteral(": ") + e;
            return false;
        }
        tables->insert(key, t);
    }
    return true;
}
