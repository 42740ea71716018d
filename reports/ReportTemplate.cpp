/*
 * Reads and writes report templates as XML. Loading walks the elements with a stream reader, takes
 * attributes through AttributeReader, which supplies defaults and notes unknown names, and clamps
 * sizes to printable ranges before anything is kept. Unknown elements and attributes are logged
 * and skipped, while malformed XML or a wrong root element fails the load. Saving goes the other
 * way and mostly leaves out values that equal the reader's defaults, so the defaults on both sides
 * must stay in step. The file methods wrap this with checks on the file and turn failures into
 * translated messages.
 */
#include "reports/ReportTemplate.h"

#include "reports/ReportLog.h"
#include "reports/ReportText.h"
#include "platform/FileGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString RootElement = QStringLiteral("OrvaleReport");
constexpr int FormatVersion = 1;

// Bounds that keep a damaged or hand-made template printable: a page of at least 20 mm, bands
// and objects never beyond a few metres, fonts between 1 and 200 points.
constexpr double MinPage = 20, MaxLength = 5000, MinFont = 1, MaxFont = 200;

struct KindName {
    TReportBandKind kind;
    const char* name;
};
// Serves both directions, saving and loading. A band kind without a row here would be saved with
// an empty kind and then be ignored as unknown on the next load.
constexpr std::array<KindName, 8> KindNames{{{TReportBandKind::Title, "ReportTitle"},
                                             {TReportBandKind::PageHeader, "PageHeader"},
                                             {TReportBandKind::ColumnHeader, "ColumnHeader"},
                                             {TReportBandKind::GroupHeader, "GroupHeader"},
                                             {TReportBandKind::MasterData, "MasterData"},
                                             {TReportBandKind::GroupFooter, "GroupFooter"},
                                             {TReportBandKind::Summary, "Summary"},
                                             {TReportBandKind::PageFooter, "PageFooter"}}};

struct ObjectName {
    TReportObjectKind kind;
    const char* name;
};
// Each object kind needs a row: without one, writeObject() would open no element and its closing
// call would end the band instead. Unlike band kinds, these names are matched with their exact
// case.
constexpr std::array<ObjectName, 4> ObjectNames{{{TReportObjectKind::Text, "Text"},
                                                 {TReportObjectKind::Line, "Line"},
                                                 {TReportObjectKind::Rect, "Rect"},
                                                 {TReportObjectKind::Picture, "Picture"}}};

// Negative lengths become lo, so -3 gives 0 by default, and 9000 gives 5000.
double clampLength(double v, double lo = 0) {
    return std::clamp(v, lo, MaxLength);
}

// Writes the horizontal word first, then the vertical one: AlignRight | AlignVCenter becomes
// "right,vcenter". Left and vcenter are the fallbacks when no other flag of their direction is
// set, the same defaults alignFromText() starts from.
QString alignText(int align) {
    QStringList parts;
    if (align & Qt::AlignHCenter)
        parts << QStringLiteral("center");
    else if (align & Qt::AlignRight)
        parts << QStringLiteral("right");
    else if (align & Qt::AlignJustify)
        parts << QStringLiteral("justify");
    else
        parts << QStringLiteral("left");
    if (align & Qt::AlignTop)
        parts << QStringLiteral("top");
    else if (align & Qt::AlignBottom)
        parts << QStringLiteral("bottom");
    else
        parts << QStringLiteral("vcenter");
    return parts.join(QLatin1Char(','));
}

// Accepts the words in any order and case, with spaces around them: "TOP, Right" gives AlignRight
// | AlignTop. "left" needs no branch because it is the starting value, and unknown words change
// nothing.
int alignFromText(const QString& text) {
    int h = Qt::AlignLeft, v = Qt::AlignVCenter;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed().toLower();
        if (p == QLatin1String("center"))
            h = Qt::AlignHCenter;
        else if (p == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (p == QLatin1String("justify"))
            h = Qt::AlignJustify;
        else if (p == QLatin1String("top"))
            v = Qt::AlignTop;
        else if (p == QLatin1String("bottom"))
            v = Qt::AlignBottom;
        else if (p == QLatin1String("vcenter"))
            v = Qt::AlignVCenter;
    }
    return h | v;
}

// One letter per side, in a fixed order: FrameLeft | FrameBottom (1 + 8 = 9) becomes "lb" and
// FrameAll becomes "ltrb".
QString frameText(int frame) {
    if (frame == FrameNone)
        return QString();
    QString s;
    if (frame & FrameLeft)
        s += QLatin1Char('l');
    if (frame & FrameTop)
        s += QLatin1Char('t');
    if (frame & FrameRight)
        s += QLatin1Char('r');
    if (frame & FrameBottom)
        s += QLatin1Char('b');
    return s;
}

// The reverse of frameText(), but tolerant of order, case and repeated letters: "BL" gives 8 | 1 =
// 9. Other characters are skipped.
int frameFromText(const QString& text) {
    int f = FrameNone;
    for (QChar c : text.toLower()) {
        if (c == QLatin1Char('l'))
            f |= FrameLeft;
        else if (c == QLatin1Char('t'))
            f |= FrameTop;
        else if (c == QLatin1Char('r'))
            f |= FrameRight;
        else if (c == QLatin1Char('b'))
            f |= FrameBottom;
    }
    return f;
}

// Ten significant digits keep binary rounding noise out of the file, so 0.2 is written as "0.2".
// The decimal separator is a point in any locale, which is what number() expects when it reads the
// value back.
QString num(double v) {
    return QString::number(v, 'g', 10);
}

// Reads the attributes of one element, logging the ones we do not know (once per name).
class AttributeReader {
public:
    AttributeReader(const QXmlStreamAttributes& attributes, QSet<QString>* logged, const QString& element)
        : m_attributes(attributes), m_logged(logged), m_element(element) {}
    // The logging happens here, so a reader must be asked for all known attributes before it goes
    // out of scope; that is why the callers give it a block of its own. The key joins element and
    // attribute, so the same unknown name on fifty bands is logged once per load.
    ~AttributeReader() {
        for (const QXmlStreamAttribute& a : m_attributes) {
            const QString key = m_element + QLatin1Char('.') + a.name().toString();
            if (!m_used.contains(a.name().toString()) && !m_logged->contains(key)) {
                m_logged->insert(key);
                qCInfo(lcReports) << "template: unknown attribute ignored:" << key;
            }
        }
    }
    bool has(const char* name) {
        // Asking for a name is what makes it known, even if the attribute is absent. The other
        // getters all go through has(), so a new attribute needs no separate list.
        m_used.insert(QString::fromLatin1(name));
        return m_attributes.hasAttribute(QString::fromLatin1(name));
    }
    QString text(const char* name, const QString& fallback = QString()) {
        return has(name) ? m_attributes.value(QString::fromLatin1(name)).toString() : fallback;
    }
    double number(const char* name, double fallback) {
        if (!has(name))
            return fallback;
        bool ok = false;
        const double v = m_attributes.value(QString::fromLatin1(name)).toDouble(&ok);
        // Text that is not a number, as well as "nan" and "inf", gives the fallback; the clamps
        // applied afterwards therefore work on finite values.
        return ok && std::isfinite(v) ? v : fallback;
    }
    // For an element that is dropped as a whole: marks all its attributes as used, so the
    // destructor does not log them one by one.
    void ignoreRest() {
        for (const QXmlStreamAttribute& a : m_attributes)
            m_used.insert(a.name().toString());
    }
    bool flag(const char* name, bool fallback) {
        // Only a non-zero integer counts as set. A word such as "true" converts to 0 and reads as
        // false, even where the fallback is true.
        return has(name) ? m_attributes.value(QString::fromLatin1(name)).toInt() != 0 : fallback;
    }

private:
    QXmlStreamAttributes m_attributes;
    // Not owned; shared by all readers of one load, and it must outlive them because the
    // destructor writes to it.
    QSet<QString>* m_logged;
    QString m_element;
    QSet<QString> m_used;
};

// Expects a fresh object: font, frame width and similar fallbacks are taken from the values
// already in o. The attributes are read the same way for every object kind, and the element's text
// is left to the caller.
void readObject(TReportObject& o, AttributeReader& a) {
    o.name = a.text("name");
    o.rect = QRectF(clampLength(a.number("x", 0)), clampLength(a.number("y", 0)), clampLength(a.number("width", 20)),
                    clampLength(a.number("height", 5)));
    o.font.family = a.text("font", o.font.family);
    o.font.size = std::clamp(a.number("size", o.font.size), MinFont, MaxFont);
    o.font.bold = a.flag("bold", false);
    o.font.italic = a.flag("italic", false);
    o.font.underline = a.flag("underline", false);
    o.align = alignFromText(a.text("align"));
    o.wordWrap = a.flag("wrap", false);
    o.frame = frameFromText(a.text("frame"));
    o.frameWidth = std::clamp(a.number("frameWidth", o.frameWidth), 0.0, 10.0);
    // A missing or unreadable colour ends up black, so text stays visible; a missing fill stays
    // invalid, which means transparent.
    const QColor color(a.text("color", QStringLiteral("#000000")));
    o.color = color.isValid() ? color : QColor(Qt::black);
    o.fill = QColor(a.text("fill"));
    // Clamped before the conversion to int, since a huge number would not fit. 25 becomes 10, 2.7
    // becomes 2, and a missing value stays -1, meaning no fixed number of decimals.
    o.decimals = int(std::clamp(a.number("decimals", -1), -1.0, 10.0));
    o.dateFormat = a.text("dateFormat");
    o.keepAspect = a.flag("keepAspect", true);
}

void writeObject(QXmlStreamWriter& w, const TReportObject& o) {
    // A default object to compare with: frame width and colour are written only when they differ
    // from it.
    const TReportObject d;
    for (const ObjectName& n : ObjectNames)
        if (n.kind == o.kind)
            w.writeStartElement(QString::fromLatin1(n.name));
    if (!o.name.isEmpty())
        w.writeAttribute(QStringLiteral("name"), o.name);
    w.writeAttribute(QStringLiteral("x"), num(o.rect.x()));
    w.writeAttribute(QStringLiteral("y"), num(o.rect.y()));
    w.writeAttribute(QStringLiteral("width"), num(o.rect.width()));
    w.writeAttribute(QStringLiteral("height"), num(o.rect.height()));
    // Font, alignment and number or date formats are stored for text objects only; on other kinds
    // they come back as defaults after a load.
    if (o.kind == TReportObjectKind::Text) {
        w.writeAttribute(QStringLiteral("font"), o.font.family);
        w.writeAttribute(QStringLiteral("size"), num(o.font.size));
        if (o.font.bold)
            w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
        if (o.font.italic)
            w.writeAttribute(QStringLiteral("italic"), QStringLiteral("1"));
        if (o.font.underline)
            w.writeAttribute(QStringLiteral("underline"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("align"), alignText(o.align));
        if (o.wordWrap)
            w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("1"));
        if (o.decimals >= 0)
            w.writeAttribute(QStringLiteral("decimals"), QString::number(o.decimals));
        if (!o.dateFormat.isEmpty())
            w.writeAttribute(QStringLiteral("dateFormat"), o.dateFormat);
    }
    if (o.frame != FrameNone)
        w.writeAttribute(QStringLiteral("frame"), frameText(o.frame));
    if (o.frameWidth != d.frameWidth)
        w.writeAttribute(QStringLiteral("frameWidth"), num(o.frameWidth));
    if (o.color != d.color)
        w.writeAttribute(QStringLiteral("color"), o.color.name());
    if (o.fill.isValid())
        w.writeAttribute(QStringLiteral("fill"), o.fill.name());
    if (o.kind == TReportObjectKind::Picture && !o.keepAspect)
        w.writeAttribute(QStringLiteral("keepAspect"), QStringLiteral("0"));
    // Has to follow the attributes, because writing characters closes the start tag. The writer
    // escapes markup characters in the text.
    if (!o.text.isEmpty())
        w.writeCharacters(o.text);
    w.writeEndElement();
}

} // namespace

QString BandKindName(TReportBandKind kind) {
    for (const KindName& n : KindNames)
        if (n.kind == kind)
            return QString::fromLatin1(n.name);
    return QString();
}

// Ignores case, and leaves *kind untouched when the name is not found.
bool BandKindFromName(const QString& name, TReportBandKind* kind) {
    for (const KindName& n : KindNames)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *kind = n.kind;
            return true;
        }
    return false;
}

// The pointer leads into the bands list, so it must not be kept across a change to that list.
const TReportBand* TReportTemplate::band(TReportBandKind kind) const {
    for (const TReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

bool TReportTemplate::LoadFromXml(const QByteArray& xml, QString* error) {
    QXmlStreamReader r(xml);
    QSet<QString> logged;
    // Everything is read into this local template and copied to *this only at the end, so a failed
    // load leaves the current template as it was.
    TReportTemplate t;
    auto unknown = [&](const QString& what) {
        if (!logged.contains(what)) {
            logged.insert(what);
            qCInfo(lcReports) << "template: unknown element ignored:" << what;
        }
        // Must run on every call, also for names already logged: otherwise the reader would step
        // into the unknown element and take its children for siblings.
        r.skipCurrentElement();
    };
    if (!r.readNextStartElement() || r.name() != RootElement) {
        *error = r.hasError() ? r.errorString() : QStringLiteral("no %1 element").arg(RootElement);
        return false;
    }
    {
        AttributeReader a(r.attributes(), &logged, RootElement);
        const int version = int(a.number("version", FormatVersion));
        // A newer version is no reason to refuse the file; what is not known is skipped like any
        // other unknown name.
        if (version > FormatVersion)
            qCInfo(lcReports) << "template: format version" << version << "is newer; reading what we know";
        t.title = a.text("title");
        t.author = a.text("author");
    }
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("Page")) {
            AttributeReader a(r.attributes(), &logged, QStringLiteral("Page"));
            TReportPageSetup& p = t.page;
            p.width = std::clamp(a.number("width", p.width), MinPage, MaxLength);
            p.height = std::clamp(a.number("height", p.height), MinPage, MaxLength);
            // Has to be read before the margins, as paperWidth() and paperHeight() swap with it
            // and set the margin limits.
            p.landscape = a.flag("landscape", false);
            // Margins leave at least half of each direction to print on.
            const double maxH = p.paperWidth() / 4, maxV = p.paperHeight() / 4;
            // On portrait paper 210 mm wide the limit is 210 / 4 = 52.5, so a left margin of 80 is
            // cut to 52.5. In landscape, with a height of 297, it would be 74.25.
            p.left = std::clamp(a.number("left", p.left), 0.0, maxH);
            p.right = std::clamp(a.number("right", p.right), 0.0, maxH);
            p.top = std::clamp(a.number("top", p.top), 0.0, maxV);
            p.bottom = std::clamp(a.number("bottom", p.bottom), 0.0, maxV);
            // Moves on to the end of Page. Without it the next readNextStartElement() would meet
            // that end tag, return false and stop the outer loop before the bands.
            r.skipCurrentElement();
        } else if (r.name() == QLatin1String("Band")) {
            TReportBand b;
            {
                AttributeReader a(r.attributes(), &logged, QStringLiteral("Band"));
                if (!BandKindFromName(a.text("kind"), &b.kind)) {
                    qCInfo(lcReports) << "template: band of unknown kind ignored:" << a.text("kind");
                    // The unknown kind has just been logged, so the band's other attributes need
                    // no lines of their own. The skip below then drops its objects too.
                    a.ignoreRest();
                    r.skipCurrentElement();
                    continue;
                }
                b.name = a.text("name");
                b.height = clampLength(a.number("height", b.height));
                b.dataSource = a.text("dataSource");
                b.condition = a.text("condition");
                b.newPageAfter = a.flag("newPageAfter", false);
            }
            // Ends at the band's closing tag, which leaves the reader placed for the outer loop to
            // go on with the next band.
            while (r.readNextStartElement()) {
                bool known = false;
                TReportObject o;
                for (const ObjectName& n : ObjectNames)
                    if (r.name() == QLatin1String(n.name)) {
                        o.kind = n.kind;
                        known = true;
                    }
                if (!known) {
                    unknown(QStringLiteral("Band/") + r.name().toString());
                    continue;
                }
                {
                    // The attributes must be taken before readElementText() moves the reader off
                    // the start tag.
                    AttributeReader a(r.attributes(), &logged, r.name().toString());
                    readObject(o, a);
                }
                // Also advances to the object's end tag, so the loop continues with the next
                // object. Text inside nested elements is dropped.
                o.text = r.readElementText(QXmlStreamReader::SkipChildElements);
                b.objects.append(o);
            }
            t.bands.append(b);
        } else {
            unknown(r.name().toString());
        }
    }
    // Malformed or cut-off XML merely ends the loops above, so it shows only here.
    if (r.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    *this = t;
    return true;
}

bool TReportTemplate::LoadFromFile(const QString& fileName, QString* error) {
    // Checked before the file is opened, so one of the program's own data files is turned away
    // without being touched.
    if (const QString owned = FileGuard::ownedFile(fileName); !owned.isEmpty()) {
        *error = ReportMessage("FileProtected", owned);
        return false;
    }
    // Read whole: a file far beyond any template is refused unread.
    if (!FileGuard::withinSize(fileName, FileGuard::Kind::ReportTemplate)) {
        *error = ReportMessage("FileTooLarge", fileName);
        return false;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcReports) << "template cannot be read:" << fileName << f.errorString();
        *error = ReportMessage("ReportFileMissing", QFileInfo(fileName).fileName());
        return false;
    }
    // The technical reason goes to the log only; the caller gets a translated message with the
    // bare file name. error must not be null, as each failing path writes to it.
    QString reason;
    if (!LoadFromXml(f.readAll(), &reason)) {
        qCWarning(lcReports) << "not one of our templates:" << fileName << reason;
        *error = ReportMessage("ReportFileInvalid", QFileInfo(fileName).fileName());
        return false;
    }
    return true;
}

// Width and height are written as stored, without the orientation applied; the landscape flag
// carries that. Bands and objects keep their list order, which loading restores by appending. The
// indentation does no harm on reading, since the loader looks only at start tags and the objects'
// own text.
QByteArray TReportTemplate::ToXml() const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(RootElement);
    w.writeAttribute(QStringLiteral("version"), QString::number(FormatVersion));
    if (!title.isEmpty())
        w.writeAttribute(QStringLiteral("title"), title);
    if (!author.isEmpty())
        w.writeAttribute(QStringLiteral("author"), author);
    w.writeStartElement(QStringLiteral("Page"));
    w.writeAttribute(QStringLiteral("width"), num(page.width));
    w.writeAttribute(QStringLiteral("height"), num(page.height));
    w.writeAttribute(QStringLiteral("left"), num(page.left));
    w.writeAttribute(QStringLiteral("top"), num(page.top));
    w.writeAttribute(QStringLiteral("right"), num(page.right));
    w.writeAttribute(QStringLiteral("bottom"), num(page.bottom));
    if (page.landscape)
        w.writeAttribute(QStringLiteral("landscape"), QStringLiteral("1"));
    w.writeEndElement();
    for (const TReportBand& b : bands) {
        w.writeStartElement(QStringLiteral("Band"));
        w.writeAttribute(QStringLiteral("kind"), BandKindName(b.kind));
        if (!b.name.isEmpty())
            w.writeAttribute(QStringLiteral("name"), b.name);
        w.writeAttribute(QStringLiteral("height"), num(b.height));
        if (!b.dataSource.isEmpty())
            w.writeAttribute(QStringLiteral("dataSource"), b.dataSource);
        if (!b.condition.isEmpty())
            w.writeAttribute(QStringLiteral("condition"), b.condition);
        if (b.newPageAfter)
            w.writeAttribute(QStringLiteral("newPageAfter"), QStringLiteral("1"));
        for (const TReportObject& o : b.objects)
            writeObject(w, o);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool TReportTemplate::SaveToFile(const QString& fileName, QString* error) const {
    if (const QString refused = FileGuard::writeRefusal(fileName); !refused.isEmpty()) {
        *error = ReportMessage("FileProtected", refused);
        return false;
    }
    QSaveFile f(fileName);
    const QByteArray xml = ToXml();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // open, a short write or a failed commit stops the chain and leaves the old file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit()) {
        qCWarning(lcReports) << "template not saved:" << fileName << f.errorString();
        *error = ReportMessage("ReportFileNotSaved", QFileInfo(fileName).fileName());
        return false;
    }
    return true;
}
