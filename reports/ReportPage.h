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

    // Our own file of rendered pages. Save is atomic; Load refuses a truncated or foreign file
    // with a translated message and leaves the report as it was.
    bool SaveToFile(const QString& fileName, QString* error) const;
    bool LoadFromFile(const QString& fileName, QString* error);
};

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
