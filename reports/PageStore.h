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
    // The pages appended with the picture standIn show picture instead.
    void SetPicture(const QImage& standIn, const QImage& picture);

    QString Title() const { return m_title; }
    QString Author() const { return m_author; }
    int Count() const;            // pages so far
    qint64 PackedBytes() const;   // what the packed pages take
    qint64 HeldBytes() const;     // the same with each page's bookkeeping, as the memory it takes
    bool Complete() const;        // the last page is in
    void WaitComplete() const;    // blocks until then
    // Set before Start: what a wait on the thread that reads the data does while it waits (reads
    // the next rows the preparation needs; false: nothing left to read). Without it that thread
    // would wait for rows that only it reads.
    void SetFeed(std::function<bool()> feed) { m_feed = std::move(feed); }
    // Set before Start: whether the pages print the page count (true unless told otherwise). A
    // page without it is final as it comes, so that it can be written out before the last is in.
    void SetCountPrinted(bool printed) { m_countPrinted = printed; }
    bool CountPrinted() const { return m_countPrinted; }
    // Waits until page index (0-based) is in; false when the report ended before it.
    bool WaitPage(int index) const;
    // Page index (0-based, < Count()) unpacked; its count text empty while the count is not known.
    TReportPage Page(int index) const;

private:
    void finish();
    void waitUntil(const std::function<bool()>& ready) const; // ready: called under the lock

    QString m_title, m_author, m_mark;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    QVector<QByteArray> m_pages;
    qint64 m_packedBytes = 0;
    QHash<qint64, QImage> m_images; // the pictures of the pages, each once
    bool m_complete = true;
    std::function<bool()> m_feed;
    bool m_countPrinted = true;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Pages one at a time, from a prepared report held whole or from a page store, for the preview,
// printing and export.
struct TPageAccess {
    QString title;
    QString author;
    int count = 0; // -1: still being prepared, each page final as it comes (no page count printed)
    std::function<TReportPage(int index)> page;
    // With count -1: waits for page index, false when the report ends before it.
    std::function<bool(int index)> arrives;
    // With count -1: the same pages counted, once the last is in (waits for it).
    std::function<TPageAccess()> counted;

    bool has(int index) const { return index >= 0 && (count >= 0 ? index < count : arrives(index)); }
    TPageAccess complete() const { return count >= 0 ? *this : counted(); }
};
// A prepared-report file (SaveReportPages) read into a complete store, each page packed as it is
// read: a loaded file holds what the same report prepared here holds. nullptr, with the bad-file
// message, when it is not a sound file of ours or its pages would need more than limits allow.
std::shared_ptr<TPageStore> LoadReportPages(const QString& fileName, QString* error,
                                            const TPreparedLimits& limits = {});

TPageAccess PagesOf(const TPreparedReport& report); // refers to report: keep it alive meanwhile
TPageAccess PagesOf(const TPageStore& store);        // waits until the store is complete
// Holds the store. While it is being prepared and prints no page count, the pages come as they are
// made (count -1); otherwise once the last is in.
TPageAccess PagesOf(std::shared_ptr<const TPageStore> store);
