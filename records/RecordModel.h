#pragma once

#include "records/RecordFamily.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QVector>

// A read-only grid model over one record selection that reads its rows page by page as the grid
// scrolls, so that a view over years of records shows its first rows at once and never holds
// more than it was scrolled through. A page goes on after the last row read, in the selection's
// total order, so that it costs the same at the end of a year as at its start and rows that share
// a second are each shown once. Pages grow with what is loaded (256 rows up to 2048).
class RecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordModel(const QSqlDatabase& db, Records::Selection selection, QList<Records::Column> columns,
                QObject* parent = nullptr);

    // Reads the first page; false with the database's error (the model then stays empty).
    bool open(QString* error);
    // Reads every remaining row (for a report of the whole selection); false with the error.
    bool fetchAll(QString* error);
    // Lets go of every row read and of the memory they took; nothing more is read until open().
    void release();

    void setTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    bool atEnd() const { return m_atEnd; }
    const QString& lastError() const { return m_error; }
    const Records::Selection& selection() const { return m_selection; }
    const QList<Records::Column>& columns() const { return m_columns; }
    // The stored value of a cell as the database gave it (dates as stored, texts untrimmed).
    QVariant raw(int row, int column) const { return m_rows[row][column]; }

    static constexpr int FirstPage = 256;
    static constexpr int LargestPage = 2048;

signals:
    // A later page could not be read; the rows read so far stay.
    void fetchFailed(const QString& error);

private:
    // Appends the next count rows; announce: as inserted rows (outside a model reset).
    bool readPage(int count, bool announce, QString* error);

    QSqlDatabase m_db;
    Records::Selection m_selection;
    QList<Records::Column> m_columns;
    QStringList m_titles;
    QVector<QVector<QVariant>> m_rows;
    QVector<bool> m_isDate;
    QList<QVariant> m_last; // the order's values in the last row read
    bool m_atEnd = false;
    QString m_error;
};
