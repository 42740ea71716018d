#pragma once

#include "reports/ReportTemplate.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// A prepared report: the rendered pages as lists of drawn items in millimetres on the paper.
// Printing, the preview, export and the saved-report file all work from this model.

enum class TPageItemKind { Text, Line, Rect, Picture };

// The part of the page an item was printed in. The data exports go by it: a table carries the
// column heading once and the body's rows, not the page header and footer of every page. Items
// of a report saved before the parts were kept are Unmarked.
enum class TPagePart { Unmarked, Body, PageHeader, ColumnHeader, PageFooter };

struct TPageItem {
    TPageItemKind kind = TPageItemKind::Text;
    QRectF rect; // mm on the paper; a line runs from the top-left to the bottom-right corner
    QString text;
    TReportFont font;
    int align = 0;
    bool wordWrap = false;
    int frame = FrameNone;
    double frameWidth = 0.2;
    QColor color = Qt::black;
    QColor fill;
    QImage image;
    bool keepAspect = true;
    TPagePart part = TPagePart::Unmarked;
    bool operator==(const TPageItem&) const = default;
};

struct TReportPage {
    double width = 210;  // mm
    double height = 297; // mm
    QList<TPageItem> items;
    bool operator==(const TReportPage&) const = default;

    // The texts of the page in reading order (top to bottom, left to right).
    QStringList Texts() const;
    // The texts of the page as rows of cells: items whose tops lie within half a millimetre
    // form one row.
    QList<QStringList> TextRows() const;
    // First text item containing the text, or nullptr.
    const TPageItem* FindText(const QString& text) const;
};

struct TPreparedReport {
    QString title;
    QString author;
    QList<TReportPage> pages;
    bool operator==(const TPreparedReport&) const = default;

    // Our own file of rendered pages. Save is atomic; Load refuses a truncated or foreign file, or
    // one that asks for more than TPreparedLimits, with a translated message and leaves the report
    // as it was. Load reads through a page store (PageStore.cpp) and then holds every page whole:
    // the previews keep a loaded file packed instead (LoadReportPages).
    bool SaveToFile(const QString& fileName, QString* error) const;
    bool LoadFromFile(const QString& fileName, QString* error);
};

// What a prepared-report file may ask of memory when it is loaded; a file beyond any of these is
// refused as a bad one. The file's own size is not bounded: a record report saved here takes about
// 40 kB a page on disk and 3 kB held packed, so its held pages are what is bounded.
struct TPreparedLimits {
    static constexpr qint64 MB = 1024 * 1024;
    qint64 pictureBytes = 256 * MB; // the distinct pictures decoded, 4 bytes a pixel by their headers
    qint64 pageBytes = 16 * MB;     // one page as it is stored, its pictures aside
    qint64 heldBytes = 128 * MB;    // all pages held packed (TPageStore::HeldBytes)
};

// What ReadReportPages hands on as it reads a file.
struct TPreparedSink {
    std::function<void(const QString& title, const QString& author)> head;
    // Each page as it is read (false: refused). Its pictures are stand-ins: the pictures are decoded
    // once the whole file is read and their size is known to fit, each once however many items
    // carry it (a logo on every page), and handed over with their stand-ins through picture.
    std::function<bool(TReportPage&& page)> take; // false: the pages held are beyond heldBytes
    std::function<void(const QImage& standIn, const QImage& picture)> picture;
};
// Reads a prepared-report file page by page. False with the bad-file message when the file is not
// a sound one of ours or asks for more than limits allow.
bool ReadReportPages(const QString& fileName, const TPreparedLimits& limits, const TPreparedSink& sink, QString* error);

// The prepared-report file written page by page (page(i) for i < count), atomically.
bool SaveReportPages(const QString& title, const QString& author, int count,
                     const std::function<TReportPage(int)>& page, const QString& fileName, QString* error);

// One page in the stream form of the prepared-report file (also the packed pages of TPageStore),
// always written in the newest form; read in the form of the file's version.
inline constexpr int PreparedReportVersion = 2;
void WriteReportPage(class QDataStream& s, const TReportPage& page);
bool ReadReportPage(class QDataStream& s, TReportPage& page,
                    int version = PreparedReportVersion); // false when damaged

// Draws one page on a painter whose device has the given resolution (dots per millimetre); the
// page's top-left corner is the painter's origin.
void DrawReportPage(QPainter& painter, const TReportPage& page, double dotsPerMm);
// Draws one item the same way.
void DrawPageItem(QPainter& painter, const TPageItem& item, double dotsPerMm);
// The page as an image at the given resolution (white paper).
QImage RenderPageImage(const TReportPage& page, double dotsPerMm);
// The Qt font of a report font (point sizes are resolved by the painter's device).
QFont MakeReportFont(const TReportFont& font);
