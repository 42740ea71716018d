#pragma once

#include "reports/ReportPage.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The pages of a report as they are prepared, each kept packed (serialised and compressed, a few
// kB) and unpacked when it is shown, printed or exported: a report of ten thousand pages is shown
// from its first page on while the rest is prepared on a thread of its own, and holds tens of MB,
// not GB. A page's page-count text is filled in when it is unpacked, once the count is known.
class TPageStore {
public:
    // mark: the text that stands for the page count in the pages until the last one is known.
    TPageStore(QString title, QString author, QString totalPagesMark);
    ~TPageStore(); // stops a preparation still running and waits for it

    // Runs work on the store's own thread; work appends pages and returns; the store is then
    // complete. work gets the store's stop flag: it ends early when that is set.
    void Start(std::function<void(TPageStore&, const std::atomic<bool>& stop)> work);

    // For the preparing side (any thread).
    void Append(const TReportPage& page);

    QString Title() const { return m_title; }
    QString Author() const { return m_author; }
    int Count() const;            // pages so far
    qint64 PackedBytes() const;   // what the packed pages take
    bool Complete() const;        // the last page is in
    void WaitComplete() const;    // blocks until then
    // Set before Start: what a wait on the thread that reads the data does while it waits (reads
    // the next rows the preparation needs; false: nothing left to read). Without it that thread
    // would wait for rows that only it reads.
    void SetFeed(std::function<bool()> feed) { m_feed = std::move(feed); }
    // Page index (0-based, < Count()) unpacked; its count text empty while the count is not known.
    TReportPage Page(int index) const;

private:
    void finish();
    void waitUntil(const std::function<bool()>& ready) const; // ready: called under the lock

    QString m_title, m_author, m_mark;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    QVector<QByteArray> m_pages;
    QHash<qint64, QImage> m_images; // the pictures of the pages, each once
    bool m_complete = true;
    std::function<bool()> m_feed;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Pages one at a time, from a prepared report held whole or from a page store, for the preview,
// printing and export.
struct TPageAccess {
    QString title;
    QString author;
    int count = 0;
    std::function<TReportPage(int index)> page;
};
TPageAccess PagesOf(const TPreparedReport& report); // refers to report: keep it alive meanwhile
TPageAccess PagesOf(const TPageStore& store);        // waits until the store is complete
