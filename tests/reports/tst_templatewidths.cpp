// Every shipped report template gives each data field the width its longest value needs at the
// field's font, so that no holder name, door name or operator name is cut on paper.

#include "common/Schema.h"
#include "reports/ReportPage.h"
#include "reports/ReportTemplate.h"

#include <QDate>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A realistic long name, repeated to the column's width.
QString longText(int characters) {
    const QString name = QStringLiteral("Maximilian Oberstein ");
    QString out;
    while (out.size() < characters)
        out += name;
    return out.left(characters);
}

// The longest value a field of a template's data source can hold.
QString longestValue(const QString& source, const QString& field, const QString& dateFormat) {
    if (!dateFormat.isEmpty())
        return QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toString(dateFormat);
    if (source == QLatin1String("frDSDoorAccessRep01")) {
        // The door access-rights rows: department, holder, card number, door, group, number.
        static const QHash<QString, QString> rows{
            {QStringLiteral("cds_ReportField01"), longText(20)}, {QStringLiteral("cds_ReportField02"), longText(20)},
            {QStringLiteral("cds_ReportField03"), QStringLiteral("2000")},
            {QStringLiteral("cds_ReportField04"), longText(20)}, {QStringLiteral("cds_ReportField05"), QStringLiteral("4")},
            {QStringLiteral("cds_ReportField06"), QStringLiteral("999")}};
        return rows.value(field);
    }
    if (field == QLatin1String("ChangeContent")) // the card-group schedule's change text
        return longText(20) + QStringLiteral("，門區可通行為1，群組編號為4");
    if (field == QLatin1String("CardNo"))
        return QStringLiteral("2000");
    if (field == QLatin1String("ControllerID"))
        return QStringLiteral("999");
    for (const Schema::Table& t : Schema::tables())
        if (const Schema::Column* c = t.column(field)) {
            if (c->type != Schema::Type::Char && c->type != Schema::Type::VarChar)
                return QStringLiteral("88888");
            if (field.endsWith(QLatin1String("Time")) && c->width == 8)
                return QStringLiteral("23:58:58");
            return longText(c->width);
        }
    return QString();
}

} // namespace

class TestTemplateWidths : public QObject {
    Q_OBJECT
private slots:
    void fieldsFitTheirLongestValues_data() {
        QTest::addColumn<QString>("file");
        const QDir dir(qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Report"));
        const QStringList files = dir.entryList({QStringLiteral("*.frf")}, QDir::Files);
        QVERIFY(files.size() >= 9);
        for (const QString& f : files)
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
    void fieldsFitTheirLongestValues() {
        QFETCH(QString, file);
        TReportTemplate t;
        QString error;
        QVERIFY2(t.LoadFromFile(file, &error), qPrintable(error));
        // Measured as the printer draws: points at 300 dpi, half a millimetre inside each side.
        QImage device(8, 8, QImage::Format_RGB32);
        const double dotsPerMm = 300 / 25.4;
        device.setDotsPerMeterX(int(dotsPerMm * 1000));
        device.setDotsPerMeterY(int(dotsPerMm * 1000));
        static const QRegularExpression single(QStringLiteral("^\\[(frDS\\w+)\\.\"?(\\w+)\"?\\]$"));
        int fields = 0;
        QStringList cut;
        for (const TReportBand& b : t.bands)
            for (const TReportObject& o : b.objects) {
                const auto m = single.match(o.text);
                if (o.kind != TReportObjectKind::Text || !m.hasMatch())
                    continue;
                ++fields;
                const QString value = longestValue(m.captured(1), m.captured(2), o.dateFormat);
                QVERIFY2(!value.isEmpty(), qPrintable(o.text + QStringLiteral(": no longest value known")));
                const QFontMetricsF metrics(MakeReportFont(o.font), &device);
                const double needed = metrics.horizontalAdvance(value) / dotsPerMm + 1.0;
                if (needed > o.rect.width() + 1e-6)
                    cut << QStringLiteral("%1 needs %2 mm, has %3 mm")
                               .arg(o.text)
                               .arg(needed, 0, 'f', 1)
                               .arg(o.rect.width(), 0, 'f', 1);
                // Its row stays on the paper.
                QVERIFY2(o.rect.right() <= t.page.paperWidth() - t.page.left - t.page.right + 1e-6, qPrintable(o.text));
            }
        QVERIFY(fields >= 5);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestTemplateWidths)
#include "tst_templatewidths.moc"
