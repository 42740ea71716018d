#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

// A banded report template: page set-up, bands in print order and the objects on each band.
// Lengths are millimetres, font sizes points. Templates are stored as our own XML (see
// ReportTemplate.cpp for the element and attribute names) in files named "*.frf".

enum class TReportBandKind {
    Title,        // the report title: once, at the top of the first page ("ReportTitle" in files)
    PageHeader,   // top of every page
    ColumnHeader, // below the page header on every page
    GroupHeader,  // when its group expression changes (and before the first row)
    MasterData,   // once per row of its data source
    GroupFooter,  // after the last row of its group
    Summary,      // once, after the last row
    PageFooter,   // bottom of every page
};

enum class TReportObjectKind { Text, Line, Rect, Picture };

// Frame sides of an object.
enum TReportFrame : int { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct TReportFont {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const TReportFont&) const = default;
};

struct TReportObject {
    TReportObjectKind kind = TReportObjectKind::Text;
    QString name;
    QRectF rect; // on its band, mm; a line runs from the top-left to the bottom-right corner
    // Text: literal text with [expressions]; Picture: a file name (relative to the report folder)
    // or, with an expression in brackets, the field that holds the picture or its file name.
    QString text;
    TReportFont font;
    int align = 0x0001 | 0x0080; // Qt::AlignLeft | Qt::AlignVCenter
    bool wordWrap = false;
    int frame = FrameNone;
    double frameWidth = 0.2; // mm
    QColor color = Qt::black;
    QColor fill;            // invalid: transparent
    int decimals = -1;      // numbers shown with this many decimals; -1 as they come
    QString dateFormat;     // dates shown in this Qt format; empty as they come
    bool keepAspect = true; // pictures
    bool operator==(const TReportObject&) const = default;
};

struct TReportBand {
    TReportBandKind kind = TReportBandKind::MasterData;
    QString name;
    double height = 10;        // mm
    QString dataSource;        // MasterData: the data source name; empty prints the band once
    QString condition;         // GroupHeader: the expression whose change starts a new group
    bool newPageAfter = false; // GroupFooter: the next group starts on a new page
    QList<TReportObject> objects;
    bool operator==(const TReportBand&) const = default;
};

struct TReportPageSetup {
    double width = 210;
    double height = 297;
    double left = 10, top = 10, right = 10, bottom = 10;
    bool landscape = false;
    bool operator==(const TReportPageSetup&) const = default;
    // Paper size with the orientation applied.
    double paperWidth() const { return landscape ? height : width; }
    double paperHeight() const { return landscape ? width : height; }
};

struct TReportTemplate {
    QString title;
    QString author; // available to the texts as [Author]
    TReportPageSetup page;
    QList<TReportBand> bands;
    bool operator==(const TReportTemplate&) const = default;

    // Reads a template file. False with a translated message naming the file when it cannot be
    // read or is not one of our templates; the template is left as it was then.
    bool LoadFromFile(const QString& fileName, QString* error);
    // Parses template text; false with the reason (not translated) when it is not ours.
    bool LoadFromXml(const QByteArray& xml, QString* error);
    // Writes the whole template atomically: a failed write leaves the old file as it was.
    bool SaveToFile(const QString& fileName, QString* error) const;
    QByteArray ToXml() const;

    // The first band of a kind, or nullptr.
    const TReportBand* band(TReportBandKind kind) const;
};

QString BandKindName(TReportBandKind kind);
bool BandKindFromName(const QString& name, TReportBandKind* kind);
