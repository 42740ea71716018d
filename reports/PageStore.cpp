/*
 * Serialises each appended page into a byte array and builds a new page object whenever one is
 * asked for. Pictures take a separate path: a packed page keeps item indexes and cache keys, and
 * the images sit once in a table that Page() looks them up in. One mutex guards pages, pictures
 * and the completion flag, while packing and unpacking run outside it; the condition variable
 * wakes waiting threads on a new page or the end. A store is filled by its own thread or from a
 * file, and PagesOf wraps it for readers.
 */
#include "reports/PageStore.h"

#include <QDataStream>
#include <QIODevice>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// What a packed page takes beside its bytes: its entry in the list and its block's header.
constexpr qint64 PageBookkeeping = 64;
// A page smaller than this is kept as it is: compressing it saves little and sets up a compressor
// (some hundred kB cleared) for each page.
constexpr qsizetype CompressFrom = 512;
constexpr char Plain = 0, Compressed = 1; // the first byte of a packed page
} // namespace

TPageStore::TPageStore(QString title, QString author, QString totalPagesMark)
    : m_title(std::move(title)), m_author(std::move(author)), m_mark(std::move(totalPagesMark)) {}

TPageStore::~TPageStore() {
    // Set before the join, so that work that checks the flag can end early. A store that was never
    // started has no joinable thread.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TPageStore::Start(std::function<void(TPageStore&, const std::atomic<bool>&)> work) {
    {
        std::lock_guard lock(m_mutex);
        // The flag is true from construction, so a store filled without Start counts as complete.
        // It is cleared before the thread exists, or a wait right after Start could return at
        // once.
        m_complete = false;
    }
    m_thread = std::thread([this, work = std::move(work)] {
        work(*this, m_stop);
        finish();
    });
}

void TPageStore::finish() {
    std::lock_guard lock(m_mutex);
    m_complete = true;
    m_done.notify_all();
}

void TPageStore::Append(const TReportPage& page) {
    // Pictures (a logo on every page) are kept once, by their shared data, not packed per page.
    TReportPage bare = page;
    // Item index and cache key of each picture taken out. With one logo at items 3 and 7 this
    // holds (3, k) and (7, k), while images holds k once.
    QVector<QPair<qint32, qint64>> pictures;
    QHash<qint64, QImage> images;
    for (qsizetype i = 0; i < bare.items.size(); ++i) {
        QImage& image = bare.items[i].image;
        if (image.isNull())
            continue;
        pictures.append({qint32(i), image.cacheKey()});
        images.insert(image.cacheKey(), image);
        image = QImage();
    }
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        // Page() reads in this order and with this stream version: first the page, then the
        // picture list.
        WriteReportPage(s, bare);
        s << pictures;
    }
    QByteArray packed;
    // The first byte tells Page() how to unpack: 511 bytes are stored plain as 512, while 512
    // bytes go through qCompress.
    if (bytes.size() < CompressFrom) {
        packed = Plain + bytes;
    } else {
        packed = Compressed + qCompress(bytes, 1);
        packed.squeeze(); // qCompress leaves the room of the uncompressed size behind its result
    }
    {
        std::lock_guard lock(m_mutex);
        m_packedBytes += packed.size();
        m_pages.append(std::move(packed));
        for (auto it = images.cbegin(); it != images.cend(); ++it)
            if (!m_images.contains(it.key()))
                m_images.insert(it.key(), it.value());
    }
    m_done.notify_all(); // a page waited for may be this one
}

void TPageStore::SetPicture(const QImage& standIn, const QImage& picture) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_images.find(standIn.cacheKey()); it != m_images.end())
        *it = picture;
}

int TPageStore::Count() const {
    std::lock_guard lock(m_mutex);
    return int(m_pages.size());
}

qint64 TPageStore::PackedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_packedBytes;
}

qint64 TPageStore::HeldBytes() const {
    std::lock_guard lock(m_mutex);
    // 100 pages packed into 300000 bytes count as 306400. The pictures are not included.
    return m_packedBytes + m_pages.size() * PageBookkeeping;
}

bool TPageStore::Complete() const {
    std::lock_guard lock(m_mutex);
    return m_complete;
}

void TPageStore::WaitComplete() const {
    waitUntil([this] { return m_complete; });
}

bool TPageStore::WaitPage(int index) const {
    // A negative index ends the wait at once and gives false below. Pages are never removed, so
    // one found here is still there at the second lock.
    waitUntil([this, index] { return m_complete || index < m_pages.size(); });
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < m_pages.size();
}

void TPageStore::waitUntil(const std::function<bool()>& ready) const {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (ready())
                return;
            if (!m_feed) {
                m_done.wait(lock, ready);
                return;
            }
        }
        // The rows the preparation waits for are read here, outside the lock; with nothing left
        // to read, the preparation goes on by itself.
        if (!m_feed()) {
            std::unique_lock lock(m_mutex);
            m_done.wait_for(lock, std::chrono::milliseconds(20), ready);
        }
    }
}

TReportPage TPageStore::Page(int index) const {
    QByteArray packed;
    QString total;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= m_pages.size())
            return {};
        packed = m_pages[index];
        if (m_complete)
            total = QString::number(m_pages.size());
    }
    const auto* data = reinterpret_cast<const uchar*>(packed.constData()) + 1;
    const QByteArray bytes = packed.startsWith(Compressed) ? qUncompress(data, packed.size() - 1)
                                                           : packed.sliced(std::min<qsizetype>(1, packed.size()));
    QDataStream s(bytes);
    s.setVersion(QDataStream::Qt_6_4);
    TReportPage page;
    QVector<QPair<qint32, qint64>> pictures;
    ReadReportPage(s, page);
    s >> pictures;
    {
        // Looked up at each unpacking, so a picture replaced since the last call is used. An index
        // outside the items is skipped, and an unknown key gives a null image.
        std::lock_guard lock(m_mutex);
        for (const auto& [item, key] : pictures)
            if (item >= 0 && item < page.items.size())
                page.items[item].image = m_images.value(key);
    }
    // An empty mark would match every text, so stores without one, such as loaded files, skip the
    // replacement.
    if (!m_mark.isEmpty())
        for (TPageItem& i : page.items)
            if (i.kind == TPageItemKind::Text && i.text.contains(m_mark))
                i.text.replace(m_mark, total);
    return page;
}

std::shared_ptr<TPageStore> LoadReportPages(const QString& fileName, QString* error, const TPreparedLimits& limits) {
    std::shared_ptr<TPageStore> store;
    const auto head = [&store](const QString& title, const QString& author) {
        store = std::make_shared<TPageStore>(title, author, QString()); // its page counts are filled in
    };
    const auto take = [&](TReportPage&& page) {
        store->Append(page);
        // Checked after the append, so the page that passes the limit is already held when false
        // is returned.
        return store->HeldBytes() <= limits.heldBytes;
    };
    const auto picture = [&store](const QImage& standIn, const QImage& image) { store->SetPicture(standIn, image); };
    if (!ReadReportPages(fileName, limits, {head, take, picture}, error)) {
        store.reset();
#ifdef __GLIBC__
        malloc_trim(0); // the many small pages of a refused file leave the heap in holes otherwise
#endif
        return nullptr;
    }
    return store;
}

bool TPreparedReport::LoadFromFile(const QString& fileName, QString* error) {
    const std::shared_ptr<const TPageStore> store = LoadReportPages(fileName, error);
    if (!store)
        return false;
    // Built aside and moved in at the end, so a failed load leaves this report unchanged.
    TPreparedReport r;
    r.title = store->Title();
    r.author = store->Author();
    for (int i = 0; i < store->Count(); ++i)
        r.pages.append(store->Page(i));
    *this = std::move(r);
    return true;
}

TPageAccess PagesOf(const TPreparedReport& report) {
    return {report.title,
            report.author,
            int(report.pages.size()),
            [&report](int index) { return report.pages.at(index); },
            {},
            {}};
}

TPageAccess PagesOf(const TPageStore& store) {
    // The wait comes first, so that the count is final and Page() can fill in the total.
    store.WaitComplete();
    return {store.Title(), store.Author(), store.Count(), [&store](int index) { return store.Page(index); }, {}, {}};
}

TPageAccess PagesOf(std::shared_ptr<const TPageStore> store) {
    // The lambdas hold the shared pointer, so the store lives as long as any access made from it.
    const auto counted = [store] {
        store->WaitComplete();
        return TPageAccess{
            store->Title(), store->Author(), store->Count(), [store](int index) { return store->Page(index); }, {}, {}};
    };
    if (store->CountPrinted() || store->Complete())
        return counted();
    return {store->Title(),
            store->Author(),
            -1,
            [store](int index) { return store->Page(index); },
            [store](int index) { return store->WaitPage(index); },
            counted};
}
