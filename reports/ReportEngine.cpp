/*
 * Turns a report template and its data tables into finished pages made of positioned items. The
 * engine first collects the sources and fields that the template's expressions name and has them
 * read. A Preparer then walks the master rows, prints bands from top to bottom, breaks pages and
 * hands each finished page to a sink. Prepare gathers those pages in memory and puts in the page
 * count at the end, while PrepareStreamed passes them to a page store from a worker that owns
 * copies of its input. Both paths share the same Preparer, so a layout change there affects
 * previews, prints and exports alike.
 */
#include "reports/ReportEngine.h"

#include "reports/PageStore.h"

#include "common/Globals.h"
#include "common/SqlDialect.h"
#include "platform/FileGuard.h"
#include "reports/ReportLog.h"
#include "reports/ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <functional>

namespace {

// Stands for the page count until the last page is known.
const QString TotalPagesMark = QStringLiteral("\x01TotalPages\x01");

// A stored value as a date-time, texts read by their digits (no time-zone lookup per value).
QDateTime dateTimeOf(const QVariant& v) { return SqlDialect::toDateTime(v); }

QString displayText(const QVariant& v, const TReportObject& o) {
    if (!v.isValid() || v.isNull())
        return QString();
    if (!o.dateFormat.isEmpty()) {
        const QDateTime d = dateTimeOf(v);
        if (d.isValid())
            return d.toString(o.dateFormat);
    }
    if (o.decimals >= 0) {
        bool ok = false;
        const double n = v.toDouble(&ok);
        if (ok)
            return QString::number(n, 'f', o.decimals);
    }
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        // A date-time at exactly midnight is taken as a plain date and printed without its time.
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("yyyy/MM/dd"))
                                       : d.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    // Raw bytes have no text form here; picture() takes them from value() directly and does not
    // pass through this function.
    case QMetaType::QByteArray:
        return QString();
    default:
        return v.toString().trimmed();
    }
}

// Splits `source."Field"` or `source.Field`; false when the text has no dot.
bool splitField(const QString& expr, QString* source, QString* field) {
    // The first dot separates the two parts, so a field name may hold further dots but a source
    // name may not. For example frDSCard."CardNo" gives the source frDSCard and the field CardNo,
    // and a leading dot is refused because the source would be empty.
    const int dot = expr.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    *source = expr.left(dot).trimmed();
    QString f = expr.mid(dot + 1).trimmed();
    if (f.size() >= 2 && f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"')))
        f = f.mid(1, f.size() - 2);
    *field = f;
    return !source->isEmpty() && !field->isEmpty();
}

// Lays out one report in one pass: run() is meant to be called once, as the page number, row and
// group state are not reset. Every page is built in m_current and leaves through finishPage, and
// printBand is the place that decides when a page is full.
class Preparer {
public:
    // Each finished page goes to sink; a sink that returns false ends the preparation there.
    using Sink = std::function<bool(TReportPage&&)>;

    // The template and the tables are held by reference and the missing set by pointer, so the
    // caller must keep all three alive until run() returns.
    Preparer(const TReportTemplate& t, const QHash<QString, std::shared_ptr<const TReportTable>>& tables,
             const QDateTime& printTime, QSet<QString>* missing, Sink sink, const std::atomic<bool>* stop = nullptr)
        : m_t(t), m_tables(tables), m_printTime(printTime), m_missing(missing), m_sink(std::move(sink)),
          m_stopFlag(stop) {}

    // The pages, each handed to the sink as it is finished, with TotalPagesMark for the count.
    void run() {
        const TReportPageSetup& p = m_t.page;
        const TReportBand* footer = m_t.band(TReportBandKind::PageFooter);
        // The footer has a fixed place just above the bottom margin, and body bands must end
        // before it. With a paper height of 297, a bottom margin of 10 and a footer of 8, the body
        // may reach down to 279.
        m_footerTop = p.paperHeight() - p.bottom - (footer ? footer->height : 0);
        m_footerTop = std::max(m_footerTop, p.top);
        m_bodyTop = p.top + bandHeight(TReportBandKind::PageHeader) + bandHeight(TReportBandKind::ColumnHeader);

        // A master band without a data source prints once, a named source that is not found prints
        // no rows, and a template without a master band goes straight from the column header to
        // the summary.
        const TReportBand* master = m_t.band(TReportBandKind::MasterData);
        QList<const TReportBand*> headers, footers;
        for (const TReportBand& b : m_t.bands) {
            if (b.kind == TReportBandKind::GroupHeader)
                headers << &b;
            else if (b.kind == TReportBandKind::GroupFooter)
                footers << &b;
        }
        if (master)
            m_master = table(master->dataSource);
        // A master source still being read has no row count yet: its rows are taken as they come.
        int rows = master ? (master->dataSource.isEmpty() ? 1 : (m_master ? int(m_master->rows.size()) : 0)) : 0;
        const bool streamed = master && m_master && m_master->more;
        if (streamed)
            rows = std::numeric_limits<int>::max();

        // The first page leaves out the column header in startPage, because the title has to come
        // between the page header and the column header.
        startPage(true);
        if (const TReportBand* title = m_t.band(TReportBandKind::Title))
            printBand(*title);
        printColumnHeader();

        QStringList groupValues(headers.size());
        for (int r = 0; r < rows && !m_stop; ++r) {
            // A null row ends a streamed source. Since r is then the first index without a row, it
            // is also the row count that the closing steps below need.
            if (streamed && !masterRow(r)) {
                rows = r;
                break;
            }
            m_row = r;
            // Holds the outermost group whose value changed; that group and all groups inside it
            // close and open again. With two groups, going from (A, 1) to (A, 2) gives 1 and
            // restarts the inner one only, while going to (B, 1) gives 0 and restarts both. The
            // header count means that nothing changed.
            int changed = headers.size();
            for (int g = 0; g < headers.size(); ++g) {
                // The condition is expanded like any text, so it must see m_row already set to the
                // new row. Groups are compared by their printed text, not by the raw values.
                const QString value = expand(headers[g]->condition, nullptr);
                if (r == 0 || value != groupValues[g]) {
                    changed = std::min(changed, g);
                    groupValues[g] = value;
                }
            }
            if (r > 0 && changed < headers.size()) {
                m_row = r - 1; // a group footer shows the last row of its group
                const bool newPage = closeGroups(footers, changed, headers.size());
                // The new row must be current again before a page break or a group header prints,
                // since both may show fields of the master source.
                m_row = r;
                if (newPage)
                    breakPage();
            }
            // The first row opens every group, even one whose condition expands to an empty text.
            for (int g = (r == 0 ? 0 : changed); g < headers.size(); ++g)
                printBand(*headers[g]);
            m_line = r + 1;
            printBand(*master);
        }
        if (streamed && rows == std::numeric_limits<int>::max())
            rows = m_row + 1; // stopped early: the rows taken so far
        if (streamed && !m_master->more->Error().isEmpty())
            qCWarning(lcReports) << "report data read only in part:" << m_master->more->Error();
        // The last row is made current so that the closing footers, and the summary after them,
        // show its values. Without rows no group was opened, so no footer is printed.
        if (rows > 0) {
            m_row = rows - 1;
            closeGroups(footers, 0, headers.size());
        }
        // Once the sink has refused a page, the page under construction is dropped and not handed
        // over.
        if (m_stop)
            return;
        if (const TReportBand* summary = m_t.band(TReportBandKind::Summary))
            printBand(*summary);
        // The last page is still open at this point. As startPage has always run, a report without
        // any rows also gives one page.
        finishPage();
    }

private:
    // Prints the footers of groups from..count-1, innermost first; true when one asks for a new
    // page after it.
    bool closeGroups(const QList<const TReportBand*>& footers, int from, int count) {
        // Footers pair with headers by their order in the template, the outermost group first. The
        // page break is only reported, so that the caller can restore the current row before it
        // starts the new page.
        bool newPage = false;
        for (int g = count - 1; g >= from; --g)
            if (g < footers.size()) {
                printBand(*footers[g]);
                newPage = newPage || footers[g]->newPageAfter;
            }
        // Footers without a header of their own close with the report.
        if (from == 0)
            for (int g = count; g < footers.size(); ++g)
                printBand(*footers[g]);
        return newPage;
    }

    double bandHeight(TReportBandKind kind) const {
        const TReportBand* b = m_t.band(kind);
        return b ? b->height : 0;
    }

    std::shared_ptr<const TReportTable> table(const QString& name) {
        if (name.isEmpty())
            return nullptr;
        // Source names match without regard to case, which needs the keys of the table map to be
        // in lower case.
        const auto it = m_tables.constFind(name.toLower());
        if (it == m_tables.constEnd()) {
            noteMissing(name);
            return nullptr;
        }
        return *it;
    }

    void noteMissing(const QString& what) {
        // The set keeps a name that is missing on each of thousands of rows from filling the log.
        if (!m_missing->contains(what)) {
            m_missing->insert(what);
            qCInfo(lcReports) << "report: no data source or field" << what << "- printed empty";
        }
    }

    // The built-in names are tested before the text is split at a dot, and in any letter case.
    // What is neither a built-in name nor a source with a field is noted as missing and gives an
    // invalid value, which prints empty.
    QVariant value(const QString& expr) {
        const QString e = expr.trimmed();
        const QString lower = e.toLower();
        if (lower == QLatin1String("page#") || lower == QLatin1String("page"))
            return m_pageNo;
        // The count is unknown while pages are being made, so a mark goes into the text and is
        // replaced once the last page exists.
        if (lower == QLatin1String("totalpages"))
            return TotalPagesMark;
        if (lower == QLatin1String("date"))
            return m_printTime.date().toString(QStringLiteral("yyyy/MM/dd"));
        if (lower == QLatin1String("time"))
            return m_printTime.time().toString(QStringLiteral("HH:mm:ss"));
        if (lower == QLatin1String("author"))
            return m_t.author;
        if (lower == QLatin1String("title"))
            return m_t.title;
        if (lower == QLatin1String("line#"))
            return m_line;
        QString source, field;
        if (!splitField(e, &source, &field)) {
            noteMissing(e);
            return QVariant();
        }
        const std::shared_ptr<const TReportTable> t = table(source);
        if (!t)
            return QVariant();
        const int col = t->fieldIndex(field);
        if (col < 0) {
            noteMissing(source + QStringLiteral(".") + field);
            return QVariant();
        }
        // Comparing the pointers tells whether the field belongs to the master source, however its
        // name was spelled. Only that source follows the current row; other sources give their
        // first row.
        if (t == m_master) {
            const QVector<QVariant>* row = masterRow(m_row);
            return row ? row->value(col) : QVariant();
        }
        if (t->rows.isEmpty())
            return QVariant();
        return t->rows[0][col];
    }

    // Row r of the master source, from the rows read at once or from those still coming.
    const QVector<QVariant>* masterRow(int r) {
        if (!m_master || r < 0)
            return nullptr;
        if (r < m_master->rows.size())
            return &m_master->rows[r];
        if (!m_master->more)
            return nullptr;
        // A band usually asks for several fields of the same row, so the last streamed row is
        // remembered. Stream indexes start after the rows already in the table: with 2000 rows
        // there, row 2345 is stream row 345. A null answer is remembered for that row too.
        if (r != m_streamRow) {
            m_streamRow = r;
            m_streamRowData = m_master->more->Row(r - m_master->rows.size(), m_stopFlag);
        }
        return m_streamRowData;
    }

    // Copies plain text and replaces each bracketed part by its value. On page 3, "No. [[x]
    // [Page#]" becomes "No. [x] 3": the double bracket gives one, "x] " is copied and the
    // expression is replaced. An opening bracket with no closing one after it ends the scan, and
    // the rest is copied unchanged.
    QString expand(const QString& text, const TReportObject* o) {
        // Group conditions have no object of their own, so a default one stands in and supplies
        // the format settings.
        static const TReportObject plain;
        QString out;
        int pos = 0;
        while (pos < text.size()) {
            const int open = text.indexOf(QLatin1Char('['), pos);
            const int close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
            if (open < 0 || close < 0) {
                out += text.mid(pos);
                break;
            }
            out += text.mid(pos, open - pos);
            if (text.mid(open, 2) == QLatin1String("[[")) { // "[[" prints one bracket
                out += QLatin1Char('[');
                pos = open + 2;
                continue;
            }
            out += displayText(value(text.mid(open + 1, close - open - 1)), o ? *o : plain);
            pos = close + 1;
        }
        return out;
    }

    // An object's text is either a file path or holds an expression, of which the first one
    // counts. A field with bytes is decoded directly; any other value is used as a path. A null
    // image means that there is nothing to draw.
    QImage picture(const TReportObject& o) {
        QVariant v;
        QString path;
        if (o.text.contains(QLatin1Char('['))) {
            const QStringList exprs = ReportExpressions(o.text);
            v = exprs.isEmpty() ? QVariant() : value(exprs.first());
            if (v.metaType().id() == QMetaType::QByteArray) {
                QImage image;
                if (!image.loadFromData(v.toByteArray()))
                    noteMissing(QStringLiteral("picture in ") + exprs.first());
                return image;
            }
            path = v.toString().trimmed();
        } else {
            path = o.text.trimmed();
        }
        if (path.isEmpty())
            return QImage();
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString full = path;
        // A relative path is looked up in the report folder first and then in the program folder,
        // so a picture beside the reports wins over one of the same name beside the program.
        if (QFileInfo(path).isRelative()) {
            full = QDir(ReportFolder).filePath(path);
            if (!QFileInfo::exists(full))
                full = QDir(ProgramFolder).filePath(path);
        }
        const auto cached = m_images.constFind(full);
        if (cached != m_images.constEnd())
            return *cached;
        // A picture object naming the database's files is never loaded (only the connection opens them).
        QImage image = FileGuard::ownedFile(full).isEmpty() ? QImage(full) : QImage();
        if (image.isNull())
            noteMissing(QStringLiteral("picture ") + path);
        // Failed loads are stored as well, as null images, so that a logo missing from a page
        // header costs one attempt and not one per page.
        m_images.insert(full, image);
        return image;
    }

    void printBand(const TReportBand& b) {
        const bool fixed = b.kind == TReportBandKind::PageHeader || b.kind == TReportBandKind::ColumnHeader ||
                           b.kind == TReportBandKind::PageFooter;
        // A band taller than a page's body is cut to it, so that it still ends on a page of its own.
        const double h = fixed ? b.height : std::min(b.height, std::max(m_footerTop - m_bodyTop, 0.0));
        // A break happens only when body content is already on the page; otherwise a band that
        // fills the whole body would start new pages without end. With m_footerTop at 279, a band
        // of height 6 at 275 would end at 281 and moves on. The small tolerance absorbs rounding
        // of summed heights. Headers and footers never break, as startPage itself prints through
        // this method.
        if (!fixed && m_y + h > m_footerTop + 1e-9 && m_bodyOnPage)
            breakPage();
        // m_y is read after a possible break, so the band lands below the headers of the new page.
        emitBand(b, m_y);
        m_y += h;
        if (!fixed)
            m_bodyOnPage = true;
    }

    static TPagePart partOf(TReportBandKind kind) {
        switch (kind) {
        case TReportBandKind::PageHeader:
            return TPagePart::PageHeader;
        case TReportBandKind::ColumnHeader:
            return TPagePart::ColumnHeader;
        case TReportBandKind::PageFooter:
            return TPagePart::PageFooter;
        default:
            return TPagePart::Body;
        }
    }

    // Object rectangles are relative to their band, so the left margin and the band's top are
    // added to give places on the paper. The part mark lets data exports tell body rows from
    // headers and footers later.
    void emitBand(const TReportBand& b, double top) {
        TReportPage& page = m_current;
        const double left = m_t.page.left;
        const TPagePart part = partOf(b.kind);
        for (const TReportObject& o : b.objects) {
            TPageItem i = PageItemOf(o);
            i.rect = o.rect.translated(left, top);
            i.part = part;
            if (o.kind == TReportObjectKind::Text)
                i.text = expand(o.text, &o);
            else if (o.kind == TReportObjectKind::Picture)
                i.image = picture(o);
            page.items.append(std::move(i));
        }
    }

    void printColumnHeader() {
        if (const TReportBand* ch = m_t.band(TReportBandKind::ColumnHeader))
            printBand(*ch);
    }

    // The page number is raised before the page header prints, so that [Page#] is right there.
    // m_bodyOnPage starts as false, since headers alone must not cause another break.
    void startPage(bool first) {
        m_current = TReportPage();
        m_current.width = m_t.page.paperWidth();
        m_current.height = m_t.page.paperHeight();
        ++m_pageNo;
        m_y = m_t.page.top;
        m_bodyOnPage = false;
        if (const TReportBand* ph = m_t.band(TReportBandKind::PageHeader))
            printBand(*ph);
        if (!first)
            printColumnHeader();
    }

    void finishPage() {
        // The footer goes straight to its fixed place and not through printBand, because m_y may
        // still be far above it on a page that is not full.
        if (const TReportBand* pf = m_t.band(TReportBandKind::PageFooter))
            emitBand(*pf, m_footerTop);
        // A refusal only sets the flag; run() looks at it before the next row, so a band being
        // printed is still completed on the next page. The page is made new afterwards because its
        // content was moved out.
        if (!m_sink(std::move(m_current)))
            m_stop = true;
        m_current = TReportPage();
    }

    void breakPage() {
        finishPage();
        startPage(false);
    }

    const TReportTemplate& m_t;
    const QHash<QString, std::shared_ptr<const TReportTable>>& m_tables;
    QDateTime m_printTime;
    QSet<QString>* m_missing;
    Sink m_sink;
    TReportPage m_current;
    int m_pageNo = 0;
    bool m_stop = false;
    const std::atomic<bool>* m_stopFlag = nullptr;
    std::shared_ptr<const TReportTable> m_master;
    // Index of the row kept in m_streamRowData; -1 means that none has been asked for yet.
    int m_streamRow = -1;
    const QVector<QVariant>* m_streamRowData = nullptr;
    QHash<QString, QImage> m_images;
    int m_row = 0;
    int m_line = 0;
    // Top of the next band, measured from the paper's upper edge like m_footerTop and m_bodyTop.
    double m_y = 0;
    double m_footerTop = 0;
    double m_bodyTop = 0; // where the body of a further page starts
    bool m_bodyOnPage = false;
};

} // namespace

TPageItem PageItemOf(const TReportObject& o) {
    TPageItem i;
    switch (o.kind) {
    case TReportObjectKind::Text: i.kind = TPageItemKind::Text; break;
    case TReportObjectKind::Line: i.kind = TPageItemKind::Line; break;
    case TReportObjectKind::Rect: i.kind = TPageItemKind::Rect; break;
    case TReportObjectKind::Picture: i.kind = TPageItemKind::Picture; break;
    }
    i.rect = o.rect;
    // The text of a picture object is its path or expression, which must not appear as words on
    // the page.
    i.text = o.kind == TReportObjectKind::Text ? o.text : QString();
    i.font = o.font;
    i.align = o.align;
    i.wordWrap = o.wordWrap;
    i.frame = o.frame;
    i.frameWidth = o.frameWidth;
    i.color = o.color;
    i.fill = o.fill;
    i.keepAspect = o.keepAspect;
    return i;
}

// Scans brackets by the same rules as Preparer::expand, and the two must stay in step: readSources
// uses this list to choose the fields to read, so an expression found only by expand might lack
// its data. In [[a] [x."F"] the only expression is x."F".
QStringList ReportExpressions(const QString& text) {
    QStringList out;
    int pos = 0;
    while (true) {
        const int open = text.indexOf(QLatin1Char('['), pos);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
        if (open < 0 || close < 0)
            return out;
        if (text.mid(open, 2) == QLatin1String("[[")) {
            pos = open + 2;
            continue;
        }
        out << text.mid(open + 1, close - open - 1).trimmed();
        pos = close + 1;
    }
}

bool TReportEngine::LoadFromFile(const QString& fileName, QString* error) {
    // The name is set before the attempt and stays after a failed load, whereas SaveToFile takes
    // over the new name only once the file is written.
    FileName = fileName;
    if (!Template.LoadFromFile(fileName, error)) {
        Template = TReportTemplate();
        return false;
    }
    return true;
}

bool TReportEngine::SaveToFile(const QString& fileName, QString* error) {
    if (!Template.SaveToFile(fileName, error))
        return false;
    FileName = fileName;
    return true;
}

bool TReportEngine::readSources(QHash<QString, std::shared_ptr<const TReportTable>>* tables, QString* error,
                                int sliceRows) {
    // Read only the sources the template names, so that datasets of other reports need not be open.
    QStringList names;
    QHash<QString, QStringList> fields;
    for (const TReportBand& b : Template.bands) {
        if (!b.dataSource.isEmpty())
            names << b.dataSource;
        // Group conditions count as well as object texts, since grouping may depend on a field
        // that is printed nowhere.
        QStringList texts{b.condition};
        for (const TReportObject& o : b.objects)
            texts << o.text;
        for (const QString& t : texts)
            for (const QString& e : ReportExpressions(t)) {
                QString source, field;
                if (splitField(e, &source, &field)) {
                    names << source;
                    fields[source.toLower()] << field;
                }
            }
    }
    QString dbError;
    const TReportBand* master = Template.band(TReportBandKind::MasterData);
    // Only the master source may arrive in slices, because the other sources are read just for
    // their first row. With sliceRows 0, as Prepare passes it, no source is named for slicing.
    const QString sliced = master && sliceRows > 0 ? master->dataSource.toLower() : QString();
    if (!sources().ReadSome(names, tables, &dbError, fields, sliced, sliceRows)) {
        qCWarning(lcReports) << "report data cannot be read:" << dbError;
        *error = ReportMessage("ReportDataError", dbError);
        return false;
    }
    return true;
}

bool TReportEngine::Prepare(TPreparedReport* report, QString* error) {
    QHash<QString, std::shared_ptr<const TReportTable>> tables;
    if (!readSources(&tables, error))
        return false;
    m_missing.clear();
    TPreparedReport r;
    r.title = Template.title;
    r.author = Template.author;
    Preparer p(Template, tables, m_printTime.isValid() ? m_printTime : QDateTime::currentDateTime(), &m_missing,
               [&r](TReportPage&& page) {
                   r.pages.append(std::move(page));
                   return true;
               });
    p.run();
    // The count is known only after run() has returned. With 12 pages, every mark becomes "12".
    // The caller's report is assigned last, so it stays as it was when the sources cannot be read.
    const QString total = QString::number(r.pages.size());
    for (TReportPage& page : r.pages)
        for (TPageItem& i : page.items)
            if (i.kind == TPageItemKind::Text && i.text.contains(TotalPagesMark))
                i.text.replace(TotalPagesMark, total);
    *report = std::move(r);
    return true;
}

std::shared_ptr<TPageStore> TReportEngine::PrepareStreamed(QString* error) {
    QHash<QString, std::shared_ptr<const TReportTable>> tables;
    // The master rows after the first slice are read from the event loop while the pages are made.
    if (!readSources(&tables, error, StreamSliceRows))
        return nullptr;
    m_missing.clear();
    auto store = std::make_shared<TPageStore>(Template.title, Template.author, TotalPagesMark);
    // Without a page count printed, a page is final as it comes: a save or print can write it then.
    bool countPrinted = false;
    // The built-in name is compared without regard to case, as in Preparer::value; if the two
    // differed, pages could count as final with the mark still in them.
    for (const TReportBand& band : Template.bands)
        for (const TReportObject& o : band.objects)
            for (const QString& e : ReportExpressions(o.text))
                countPrinted =
                    countPrinted || e.trimmed().compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0;
    store->SetCountPrinted(countPrinted);
    // A print or save that waits for the pages on this thread reads the rows still to come itself.
    std::vector<std::shared_ptr<TRowStream>> streams;
    for (const std::shared_ptr<const TReportTable>& t : std::as_const(tables))
        if (t->more)
            streams.push_back(t->more);
    if (!streams.empty())
        store->SetFeed([streams] {
            bool read = false;
            // ReadSlice comes first in the condition so that every stream advances on each call,
            // even when an earlier one has already read something. The feed holds shared pointers
            // and so keeps the streams alive.
            for (const std::shared_ptr<TRowStream>& s : streams)
                read = s->ReadSlice() || read;
            return read;
        });
    // Taken once before the thread starts, so that all pages show the same date and time.
    const QDateTime when = m_printTime.isValid() ? m_printTime : QDateTime::currentDateTime();
    // The thread works on copies: the engine may load another template meanwhile.
    store->Start([t = Template, tables, when](TPageStore& pages, const std::atomic<bool>& stop) {
        // The worker collects missing names in a set of its own, because m_missing belongs to the
        // engine and may be used meanwhile. After a streamed preparation, MissingNames() is
        // therefore empty.
        QSet<QString> missing;
        Preparer p(
            t, tables, when, &missing,
            [&pages, &stop](TReportPage&& page) {
                pages.Append(page);
                // The page is stored before the flag is read, so a stop request still keeps the
                // page just finished and ends the run after it.
                return !stop.load();
            },
            &stop);
        p.run();
    });
    return store;
}
