#pragma once

#include "reports/ReportPage.h"

#include <QImage>
#include <QSize>

// Prepared-report files that ask for far more memory than they hold on disk, for the report tests
// and the report benchmark.
namespace PreparedFiles {

// A picture of one colour of its own (index). A Mono picture stays small when it is decoded, while
// its header asks as much as any: a bound that goes by the header is tested without the memory.
inline QImage picture(QSize size, int index, QImage::Format format) {
    const QRgb colour = qRgb(index & 0xff, (index >> 8) & 0xff, 0x80);
    QImage image(size, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({colour, qRgb(0, 0, 0)});
        image.fill(0);
    } else {
        image.fill(colour);
    }
    return image;
}

inline TReportPage picturePage(const QImage& image) {
    TPageItem item;
    item.kind = TPageItemKind::Picture;
    item.rect = QRectF(10, 10, 190, 190);
    item.image = image;
    TReportPage page;
    page.items << item;
    return page;
}

// One page a picture, each picture of its own colour.
inline bool writePictures(const QString& fileName, const QList<QSize>& sizes, QImage::Format format, QString* error) {
    return SaveReportPages(
        QStringLiteral("Pictures"), QString(), int(sizes.size()),
        [&](int i) { return picturePage(picture(sizes[i], i, format)); }, fileName, error);
}

// Pages of one short text each: about 150 bytes a page on disk.
inline bool writeManyPages(const QString& fileName, int count, QString* error) {
    const auto page = [](int i) {
        TPageItem item;
        item.rect = QRectF(10, 10, 100, 6);
        item.text = QStringLiteral("Page %1").arg(i + 1, 6, 10, QLatin1Char('0'));
        item.font.family = QStringLiteral("Arial");
        TReportPage p;
        p.items << item;
        return p;
    };
    return SaveReportPages(QStringLiteral("Pages"), QString(), count, page, fileName, error);
}

// One page of one text of the given length: a page that takes that much twice over when shown.
inline TReportPage longTextPage(qsizetype characters) {
    TPageItem item;
    item.rect = QRectF(10, 10, 190, 270);
    item.text = QString(characters, QLatin1Char('x'));
    TReportPage page;
    page.items << item;
    return page;
}

inline bool writeLongText(const QString& fileName, qsizetype characters, QString* error) {
    return SaveReportPages(
        QStringLiteral("Text"), QString(), 1, [characters](int) { return longTextPage(characters); }, fileName, error);
}

} // namespace PreparedFiles
