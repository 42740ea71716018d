#include "reports/ReportPage.h"

#include "reports/ReportLog.h"
#include "reports/ReportText.h"
#include "platform/FileGuard.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace {

const QByteArray FileMagic("ORVALE-PREPARED-REPORT\n");
// Version 1 had no page parts; such files are still read.
constexpr qint32 FileVersion = PreparedReportVersion;
// Bounds of a sound file; anything beyond is taken for damage.
constexpr qint32 MaxPages = 1000000, MaxItems = 100000;

QDataStream& operator<<(QDataStream& s, const TReportFont& f) {
    return s << f.family << f.size << f.bold << f.italic << f.underline;
}
QDataStream& operator>>(QDataStream& s, TReportFont& f) {
    return s >> f.family >> f.size >> f.bold >> f.italic >> f.underline;
}

void writeItem(QDataStream& s, const TPageItem& i) {
    s << qint32(i.kind) << i.rect << i.text << i.font << qint32(i.align) << i.wordWrap << qint32(i.frame)
      << i.frameWidth << i.color << i.fill << i.keepAspect << !i.image.isNull();
    if (!i.image.isNull())
        s << i.image;
    s << qint32(i.part);
}

bool readItem(QDataStream& s, TPageItem& i, int version) {
    qint32 kind = 0, align = 0, frame = 0, part = 0;
    bool hasImage = false;
    s >> kind >> i.rect >> i.text >> i.font >> align >> i.wordWrap >> frame >> i.frameWidth >> i.color >> i.fill >>
        i.keepAspect >> hasImage;
    if (hasImage)
        s >> i.image;
    if (version >= 2)
        s >> part;
    if (kind < 0 || kind > qint32(TPageItemKind::Picture) || part < 0 || part > qint32(TPagePart::PageFooter))
        return false;
    i.part = TPagePart(part);
    i.kind = TPageItemKind(kind);
    i.align = align;
    i.frame = frame;
    return s.status() == QDataStream::Ok;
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
        if (rows.isEmpty() || std::abs(t->rect.top() - rowTop) > 0.5) {
            rows.append(QStringList());
            rowTop = t->rect.top();
        }
        rows.last() << t->text;
    }
    return rows;
}

const TPageItem* TReportPage::FindText(const QString& text) const {
    for (const TPageItem& i : items)
        if (i.kind == TPageItemKind::Text && i.text.contains(text))
            return &i;
    return nullptr;
}

bool TPreparedReport::SaveToFile(const QString& fileName, QString* error) const {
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
        s.setVersion(QDataStream::Qt_6_4);
        s << FileVersion << title << author << qint32(count);
        for (int i = 0; i < count && s.status() == QDataStream::Ok; ++i)
            WriteReportPage(s, page(i));
        ok = s.status() == QDataStream::Ok && f.commit();
    }
    if (!ok) {
        qCWarning(lcReports) << "prepared report not saved:" << fileName << f.errorString();
        *error = ReportMessage("PreparedNotSaved", QFileInfo(fileName).fileName());
    }
    return ok;
}

bool TPreparedReport::LoadFromFile(const QString& fileName, QString* error) {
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
    TPreparedReport r;
    bool ok = f.read(FileMagic.size()) == FileMagic;
    if (ok) {
        QDataStream s(&f);
        s.setVersion(QDataStream::Qt_6_4);
        qint32 version = 0, pageCount = 0;
        s >> version >> r.title >> r.author >> pageCount;
        ok = s.status() == QDataStream::Ok && version >= 1 && version <= FileVersion && pageCount >= 0 &&
             pageCount <= MaxPages;
        for (qint32 p = 0; ok && p < pageCount; ++p) {
            TReportPage page;
            ok = ReadReportPage(s, page, version);
            r.pages.append(std::move(page));
        }
        ok = ok && s.status() == QDataStream::Ok && s.atEnd();
    }
    if (!ok) {
        qCWarning(lcReports) << "not a prepared report of ours, or cut short:" << fileName;
        *error = ReportMessage("PreparedInvalid", shortName);
        return false;
    }
    *this = std::move(r);
    return true;
}

void WriteReportPage(QDataStream& s, const TReportPage& p) {
    s << p.width << p.height << qint32(p.items.size());
    for (const TPageItem& i : p.items)
        writeItem(s, i);
}

bool ReadReportPage(QDataStream& s, TReportPage& page, int version) {
    qint32 itemCount = 0;
    s >> page.width >> page.height >> itemCount;
    bool ok = s.status() == QDataStream::Ok && itemCount >= 0 && itemCount <= MaxItems && page.width > 0 &&
              page.height > 0 && page.width < 10000 && page.height < 10000;
    for (qint32 i = 0; ok && i < itemCount; ++i) {
        TPageItem item;
        ok = readItem(s, item, version);
        page.items.append(std::move(item));
    }
    return ok;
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
    pen.setWidthF(std::max(i.frameWidth * k, 1.0));
    switch (i.kind) {
    case TPageItemKind::Line:
        painter.setPen(pen);
        painter.drawLine(r.topLeft(), r.bottomRight());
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
            painter.save();
            painter.setClipRect(r);
            painter.drawText(inner, flags, i.text);
            painter.restore();
        }
        break;
    }
    if (i.frame != FrameNone) {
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
    const QSize size(std::max(1, int(page.width * k + 0.5)), std::max(1, int(page.height * k + 0.5)));
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(k * 1000 + 0.5));
    image.setDotsPerMeterY(int(k * 1000 + 0.5));
    image.fill(Qt::white);
    QPainter p(&image);
    DrawReportPage(p, page, k);
    return image;
}
