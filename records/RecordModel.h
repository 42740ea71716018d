#pragma once

#include "records/RecordFamily.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QVector>

// A read-only grid model over one record selection that holds only a window of its rows, so that
// a view over years of records takes the same memory at its end as at its start. Opening counts
// the selection day by day (the scroll bar is exact at once) and holds it to the records counted:
// records stored while the view is open (live events) are not part of it until it is opened again.
// A page of rows is read where the grid needs it, in the selection's total order: on from the rows
// next to it (a page before or after it, held or remembered), from the start or the end of its day
// (backwards from the end where that is nearer), or from either end of the selection, passing over
// the fewest rows. Rows that share a second keep the order of their record numbers, each once.
class RecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordModel(const QSqlDatabase& db, Records::Selection selection, QList<Records::Column> columns,
                QObject* parent = nullptr);

    // Counts the selection as it stands and reads its first page; false with the database's error
    // (the model then stays empty).
    bool open(QString* error);
    // Lets go of every row held and of the memory they took; the model is empty until open().
    void release();

    void setTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QString& lastError() const { return m_error; }
    // The selection as opened: held to the records it counted, so that a report of it prints the
    // rows the grid shows.
    const Records::Selection& selection() const { return m_selection; }
    const QList<Records::Column>& columns() const { return m_columns; }
    // The stored value of a cell as the database gave it (dates as stored, texts untrimmed); its
    // page is read when it is not held.
    QVariant raw(int row, int column) const;
    // The rows held now: never more than HeldPages pages, wherever the grid was scrolled.
    int heldRows() const;
    // The rows the last page read passed over before its first row (0: it went on from a row it knew).
    qint64 lastSkip() const { return m_lastSkip; }

    static constexpr int PageRows = 256;
    static constexpr int HeldPages = 16;
    // Rows whose order values are kept after their page has gone, as places to read on from.
    static constexpr int KnownRows = 1024;

signals:
    // A page could not be read (told once, after the grid has drawn); its rows show empty.
    void fetchFailed(const QString& error);

private:
    struct Page {
        QVector<QVector<QVariant>> rows;
        quint64 used = 0;
    };
    struct Day {
        QVariant value; // the order's first column, as the database gave it
        int first = 0;  // the row number of its first record
    };

    bool countRows(QString* error);
    bool readPage(int page, QString* error);
    // The row, its page read first when it is not held; null past the end or after a failed read.
    const QVector<QVariant>* rowAt(int row);
    void remember(int row, const QList<QVariant>& key);

    QSqlDatabase m_db;
    Records::Selection m_chosen;    // as the dialog built it
    Records::Selection m_selection; // as opened
    QList<Records::Column> m_columns;
    QStringList m_titles;
    QVector<bool> m_isDate;
    int m_count = 0;
    QVector<Day> m_days;
    QHash<int, Page> m_pages;
    QMap<int, QList<QVariant>> m_known; // row number -> the order's values in that row
    quint64 m_clock = 0;
    bool m_failed = false;
    QString m_error;
    qint64 m_lastSkip = 0;
};
