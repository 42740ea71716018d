#include "reports/ReportPage.h"

#include "reports/ReportLog.h"
#include "reports/ReportText.h"
#include "platform/FileGuard.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

namespace {

// Written and compared as raw bytes ahead of the stream, so it carries no length prefix and can be
// checked before a QDataStream exists.
const QByteArray FileMagic("ORVALE-PREPARED-REPORT\n");
// Version 1 had no page parts; such files are still read.
constexpr qint32 FileVersion = PreparedReportVersion;
// Bounds of a sound file; anything beyond is taken for damage.
constexpr qint32 MaxPages = 1000000, MaxItems = 100000;

// The field order is part of the file format, so a change here needs the same change in the
// reading operator and a way to go on reading files already saved.
QDataStream& operator<<(QDataStream& s, const TReportFont& f) {
    return s << f.family << f.size << f.bold << f.italic << f.underline;
}
QDataStream& operator>>(QDataStream& s, TReportFont& f) {
    return s >> f.family >> f.size >> f.bold >> f.italic >> f.underline;
}

// The pictures of one file as it is read. Each distinct picture is kept as it is stored and an
// item gets a stand-in for it; its size by its header counts against the bound at once, and only
// when the whole file has been read, within the bound, are the pictures decoded, each once, for
// every item that carries it.
class PictureReader {
public:
    PictureReader(QIODevice* device, qint64 bound) : m_device(device), m_bound(bound), m_left(bound) {}
    // One picture in the stream form of QDataStream's QImage (a marker, then a PNG).
    bool read(QDataStream& s, QImage* standIn);
    // Decodes the pictures read and hands each over with its stand-in.
    bool decode(const std::function<void(const QImage& standIn, const QImage& picture)>& put);
    qint64 encodedBytes() const { return m_encoded; } // of the pictures read so far
    QString fault() const { return m_fault; }

private:
    struct Stored {
        QImage standIn;
        QByteArray bytes;
    };
    bool readPng(QByteArray* bytes) const;

    // Not owned. It must be the device the QDataStream reads from, since both advance the same
    // position.
    QIODevice* m_device;
    // m_bound stays fixed and also caps the encoded size of a single picture; m_left shrinks with
    // each distinct picture accepted.
    qint64 m_bound, m_left;
    qint64 m_encoded = 0;
    QHash<QByteArray, Stored> m_stored; // by the digest of the picture's bytes
    // Wording for the log only; it stays empty when reading failed for a reason other than a
    // picture.
    QString m_fault;
};

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

bool PictureReader::read(QDataStream& s, QImage* standIn) {
    qint32 marker = 0;
    s >> marker;
    if (s.status() != QDataStream::Ok)
        return false;
    // Marker 0 is a null image, with no PNG after it.
    if (marker == 0) {
        *standIn = QImage();
        return true;
    }
    QByteArray bytes;
    if (!readPng(&bytes)) {
        m_fault = QStringLiteral("a picture is cut short or larger than the bound");
        return false;
    }
    // Counted for repeated pictures too, because their bytes also lie in the file and
    // ReadReportPages subtracts them from the page's size.
    m_encoded += bytes.size();
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    // A repeat has been read past but costs nothing further: a logo on 500 pages is charged
    // against the bound once and decoded once.
    if (const auto stored = m_stored.constFind(key); stored != m_stored.cend()) {
        *standIn = stored->standIn;
        return true;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer, "png").size(); // the header's, nothing decoded
    // An unreadable header gives an invalid size, which counts as empty as well.
    if (size.isEmpty()) {
        m_fault = QStringLiteral("a picture has no size");
        return false;
    }
    // What it takes decoded at 4 bytes a pixel, or kept as stored meanwhile if that is more.
    const qint64 pixels = qint64(size.width()) * size.height();
    // Dividing m_left instead of multiplying pixels keeps huge header sizes from overflowing. With
    // 256 MB left, a picture of 8192 x 8192 has 67108864 pixels, exactly m_left / 4, and passes;
    // m_left is then 0 and the next distinct picture is refused.
    if (pixels > m_left / 4 || bytes.size() > m_left) {
        m_fault = QStringLiteral("the pictures would take more than %1 MB decoded").arg(m_bound / (1024 * 1024));
        return false;
    }
    m_left -= std::max(pixels * 4, qint64(bytes.size()));
    *standIn = QImage(1, 1, QImage::Format_Mono); // a key of its own
    // Filled before the copy goes into the map: copies of a QImage share its cacheKey only until
    // one of them is written to.
    standIn->fill(0);
    m_stored.insert(key, {*standIn, bytes});
    return true;
}

// Works once per reader, as the stored bytes are dropped on the way. Pictures are handed over in
// hash order, not file order, and some may already have been handed over when a later one fails.
bool PictureReader::decode(const std::function<void(const QImage&, const QImage&)>& put) {
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it) {
        QBuffer buffer(&it->bytes);
        buffer.open(QIODevice::ReadOnly);
        const QImage picture = QImageReader(&buffer, "png").read();
        if (picture.isNull()) {
            m_fault = QStringLiteral("a picture cannot be decoded");
            return false;
        }
        put(it->standIn, picture);
        // Releases the encoded form at once, so that it does not stay in memory beside the decoded
        // pictures still to come.
        it->bytes = QByteArray();
    }
    return true;
}

// The PNG at the device's position, chunk by chunk up to its end chunk, as QImageReader leaves it.
bool PictureReader::readPng(QByteArray* bytes) const {
    *bytes = m_device->read(PngSignature.size());
    // A short read at the end of the file fails this comparison too.
    if (*bytes != PngSignature)
        return false;
    for (;;) {
        const QByteArray head = m_device->read(8); // the chunk's length and type
        if (head.size() != 8)
            return false;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        // Checked before reading, so a damaged length cannot ask for a huge buffer. The 12 are the
        // chunk's 8 bytes of head and 4 of CRC; 64-bit arithmetic keeps the largest 32-bit length
        // from wrapping.
        if (length + 4 > m_device->bytesAvailable() || bytes->size() + 12 + length > m_bound)
            return false;
        const QByteArray rest = m_device->read(length + 4); // the data and the CRC
        if (rest.size() != length + 4)
            return false;
        *bytes += head;
        *bytes += rest;
        if (head.sliced(4) == "IEND")
            return true;
    }
}

void writeItem(QDataStream& s, const TPageItem& i) {
    s << qint32(i.kind) << i.rect << i.text << i.font << qint32(i.align) << i.wordWrap << qint32(i.frame)
      << i.frameWidth << i.color << i.fill << i.keepAspect << !i.image.isNull();
    if (!i.image.isNull())
        s << i.image;
    s << qint32(i.part);
}

// pictures: those of a file (the packed pages of a store carry none).
bool readItem(QDataStream& s, TPageItem& i, int version, PictureReader* pictures) {
    qint32 kind = 0, align = 0, frame = 0, part = 0;
    bool hasImage = false;
    s >> kind >> i.rect >> i.text >> i.font >> align >> i.wordWrap >> frame >> i.frameWidth >> i.color >> i.fill >>
        i.keepAspect >> hasImage;
    if (hasImage && pictures && !pictures->read(s, &i.image))
        return false;
    if (hasImage && !pictures)
        s >> i.image;
    // For version 1 part keeps its 0, which is Unmarked.
    if (version >= 2)
        s >> part;
    // Checked before the casts to the enums. The bounds name the last enumerators, so one added
    // after Picture or PageFooter must be put here, or its items are refused on reading.
    if (kind < 0 || kind > qint32(TPageItemKind::Picture) || part < 0 || part > qint32(TPagePart::PageFooter))
        return false;
    i.part = TPagePart(part);
    i.kind = TPageItemKind(kind);
    i.align = align;
    i.frame = frame;
    return s.status() == QDataStream::Ok;
}

// fits: whether what the page has read so far is within its bound (checked after each item).
bool readPage(QDataStream& s, TReportPage& page, int version, PictureReader* pictures,
              const std::function<bool()>& fits) {
    qint32 itemCount = 0;
    s >> page.width >> page.height >> itemCount;
    // The comparisons are written so that a NaN width or height fails them as well.
    bool ok = s.status() == QDataStream::Ok && itemCount >= 0 && itemCount <= MaxItems && page.width > 0 &&
              page.height > 0 && page.width < 10000 && page.height < 10000;
    for (qint32 i = 0; ok && i < itemCount; ++i) {
        TPageItem item;
        ok = readItem(s, item, version, pictures) && (!fits || fits());
        // Items are appended without clearing the list, so the page must come in empty; after a
        // failure it holds what was read until then and should be dropped.
        page.items.append(std::move(item));
    }
    return ok;
}

QRectF scaled(const QRectF& r, double k) {
    return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
}

} // namespace

QStringList TReportPage::Texts() const {
    QStringList out;
    for (const QStringList& row : TextRows())
        out += row;
    return out;
}

QList<QStringList> TReportPage::TextRows() const {
    QList<const TPageItem*> texts;
    for (const TPageItem& i : items)
        if (i.kind == TPageItemKind::Text)
            texts << &i;
    std::stable_sort(texts.begin(), texts.end(), [](const TPageItem* a, const TPageItem* b) {
        if (std::abs(a->rect.top() - b->rect.top()) > 0.5)
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QList<QStringList> rows;
    double rowTop = -1e9;
    for (const TPageItem* t : texts) {
        // A row is measured from the top of its first item, not from the previous item: with tops
        // at 10.0, 10.4 and 10.6 the last one opens a new row, being 0.6 from 10.0.
        if (rows.isEmpty() || std::abs(t->rect.top() - rowTop) > 0.5) {
            rows.append(QStringList());
            rowTop = t->rect.top();
        }
        rows.last() << t->text;
    }
    return rows;
}

// Searches in stored order, not reading order, and an empty text matches the first text item. The
// pointer leads into items and holds only while that list is unchanged.
const TPageItem* TReportPage::FindText(const QString& text) const {
    for (const TPageItem& i : items)
        if (i.kind == TPageItemKind::Text && i.text.contains(text))
            return &i;
    return nullptr;
}

bool TPreparedReport::SaveToFile(const QString& fileName, QString* error) const {
    // Handing out a page by value is cheap here, since the copy shares its item list with the
    // original.
    return SaveReportPages(title, author, int(pages.size()), [this](int i) { return pages.at(i); }, fileName, error);
}

bool SaveReportPages(const QString& title, const QString& author, int count,
                     const std::function<TReportPage(int)>& page, const QString& fileName, QString* error) {
    if (const QString refused = FileGuard::writeRefusal(fileName); !refused.isEmpty()) {
        *error = ReportMessage("FileProtected", refused);
        return false;
    }
    QSaveFile f(fileName);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        f.write(FileMagic);
        QDataStream s(&f);
        // Pinned to the same value as in ReadReportPages, so the encoding of Qt's own types does
        // not shift with the Qt release.
        s.setVersion(QDataStream::Qt_6_4);
        s << FileVersion << title << author << qint32(count);
        for (int i = 0; i < count && s.status() == QDataStream::Ok; ++i)
            WriteReportPage(s, page(i));
        // QSaveFile replaces the target only in commit, which also fails after an earlier write
        // error; without commit an existing file stays as it was.
        ok = s.status() == QDataStream::Ok && f.commit();
    }
    if (!ok) {
        qCWarning(lcReports) << "prepared report not saved:" << fileName << f.errorString();
        *error = ReportMessage("PreparedNotSaved", QFileInfo(fileName).fileName());
    }
    return ok;
}

// The sink gets the title and pages before the rest of the file is known to be sound, so a caller
// must discard what it collected when this returns false.
bool ReadReportPages(const QString& fileName, const TPreparedLimits& limits, const TPreparedSink& sink,
                     QString* error) {
    if (const QString owned = FileGuard::ownedFile(fileName); !owned.isEmpty()) {
        *error = ReportMessage("FileProtected", owned);
        return false;
    }
    QFile f(fileName);
    const QString shortName = QFileInfo(fileName).fileName();
    if (!f.open(QIODevice::ReadOnly)) {
        *error = ReportMessage("ReportFileMissing", shortName);
        return false;
    }
    PictureReader pictures(&f, limits.pictureBytes);
    QString fault;
    bool ok = f.read(FileMagic.size()) == FileMagic;
    if (ok) {
        QDataStream s(&f);
        s.setVersion(QDataStream::Qt_6_4);
        qint32 version = 0, pageCount = 0;
        QString title, author;
        s >> version >> title >> author >> pageCount;
        ok = s.status() == QDataStream::Ok && version >= 1 && version <= FileVersion && pageCount >= 0 &&
             pageCount <= MaxPages;
        if (ok)
            sink.head(title, author);
        for (qint32 p = 0; ok && p < pageCount; ++p) {
            // A page's own bytes, its pictures aside (they have their bound).
            const qint64 start = f.pos(), picturesBefore = pictures.encodedBytes();
            const auto fits = [&] {
                // A page begun at position 1000 and read up to 5000, with 3000 bytes of pictures
                // in between, counts as 1000 bytes.
                return f.pos() - start - (pictures.encodedBytes() - picturesBefore) <= limits.pageBytes;
            };
            TReportPage page;
            ok = readPage(s, page, version, &pictures, fits);
            if (!ok && !fits())
                fault =
                    QStringLiteral("page %1 takes more than %2 MB").arg(p + 1).arg(limits.pageBytes / (1024 * 1024));
            // The sink itself enforces the bound on held pages; heldBytes serves here only for the
            // log text.
            if (ok && !sink.take(std::move(page))) {
                ok = false;
                fault = QStringLiteral("its pages would hold more than %1 MB").arg(limits.heldBytes / (1024 * 1024));
            }
        }
        // Bytes left over after the last page make the file invalid. The order matters: pictures
        // are decoded only when everything before has passed.
        ok = ok && s.status() == QDataStream::Ok && s.atEnd() && pictures.decode(sink.picture);
    }
    if (!ok) {
        if (fault.isEmpty())
            fault = pictures.fault();
        qCWarning(lcReports) << "not a prepared report of ours, cut short or too large:" << fileName << fault;
        *error = ReportMessage("PreparedInvalid", shortName);
        return false;
    }
    return true;
}

void WriteReportPage(QDataStream& s, const TReportPage& p) {
    s << p.width << p.height << qint32(p.items.size());
    for (const TPageItem& i : p.items)
        writeItem(s, i);
}

// The page carries no version of its own, so the caller must know it. Pictures are decoded
// directly and no size bound applies.
bool ReadReportPage(QDataStream& s, TReportPage& page, int version) {
    return readPage(s, page, version, nullptr, {});
}

QFont MakeReportFont(const TReportFont& font) {
    QFont f(font.family);
    f.setPointSizeF(font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    return f;
}

void DrawPageItem(QPainter& painter, const TPageItem& i, double k) {
    const QRectF r = scaled(i.rect, k);
    QPen pen(i.color);
    // Never thinner than one device unit: a width of 0.2 mm gives 0.8 at 4 dots per mm and is
    // raised to 1, while at 8 it is 1.6.
    pen.setWidthF(std::max(i.frameWidth * k, 1.0));
    switch (i.kind) {
    case TPageItemKind::Line:
        painter.setPen(pen);
        painter.drawLine(r.topLeft(), r.bottomRight());
        // Lines and rectangles return here and below without a frame; pictures and texts break out
        // of the switch to reach the frame code.
        return;
    case TPageItemKind::Rect:
        painter.setPen(pen);
        painter.setBrush(i.fill.isValid() ? QBrush(i.fill) : QBrush(Qt::NoBrush));
        painter.drawRect(r);
        painter.setBrush(Qt::NoBrush);
        return;
    case TPageItemKind::Picture:
        if (!i.image.isNull()) {
            QSizeF size = r.size();
            // The largest size of the picture's proportions that fits, centred below: 400 x 200
            // pixels in a 40 x 40 box become 40 x 20, with 10 free above and below.
            if (i.keepAspect)
                size = QSizeF(i.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
            const QRectF target(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
            painter.drawImage(target, i.image);
        }
        break;
    case TPageItemKind::Text:
        if (i.fill.isValid())
            painter.fillRect(r, i.fill);
        if (!i.text.isEmpty()) {
            painter.setFont(MakeReportFont(i.font));
            painter.setPen(i.color);
            const double pad = 0.5 * k;
            const QRectF inner = r.adjusted(pad, 0, -pad, 0);
            const int flags = i.align | (i.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
            // The clip is confined to the text; left in place, it would cut off the half of each
            // frame line that lies outside the rectangle.
            painter.save();
            painter.setClipRect(r);
            painter.drawText(inner, flags, i.text);
            painter.restore();
        }
        break;
    }
    if (i.frame != FrameNone) {
        // Set again because the text branch leaves a pen without the frame's width.
        painter.setPen(pen);
        if (i.frame & FrameLeft)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (i.frame & FrameTop)
            painter.drawLine(r.topLeft(), r.topRight());
        if (i.frame & FrameRight)
            painter.drawLine(r.topRight(), r.bottomRight());
        if (i.frame & FrameBottom)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

void DrawReportPage(QPainter& painter, const TReportPage& page, double k) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TPageItem& i : page.items)
        DrawPageItem(painter, i, k);
    painter.restore();
}

QImage RenderPageImage(const TReportPage& page, double k) {
    // Rounded to the nearest pixel and at least 1, as an empty image could not be painted on. A
    // page of 210 x 297 mm at 4 dots per mm gives 840 x 1188.
    const QSize size(std::max(1, int(page.width * k + 0.5)), std::max(1, int(page.height * k + 0.5)));
    QImage image(size, QImage::Format_RGB32);
    // Must be set before the painter is created, because point sizes are resolved by it: 8 dots
    // per mm are 8000 per metre or 203.2 dpi, so 12 points come to about 34 pixels.
    image.setDotsPerMeterX(int(k * 1000 + 0.5));
    image.setDotsPerMeterY(int(k * 1000 + 0.5));
    image.fill(Qt::white);
    QPainter p(&image);
    DrawReportPage(p, page, k);
    return image;
}
