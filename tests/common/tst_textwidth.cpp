// Texts cut to a column's width end between whole characters.
#include "common/Schema.h"
#include "common/TextWidth.h"

#include <QtTest>

namespace {

// Text from code points, so that the cases can hold unpaired surrogates too.
QString units(std::initializer_list<char16_t> u) {
    // The length is taken from the list, so a zero unit would not end the text early, and the
    // constructor copies the units before the list's array goes away.
    return QString(reinterpret_cast<const QChar*>(u.begin()), u.size());
}

const QString Grin = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units

} // namespace

// Widths count UTF-16 units. Each row of cut_data is run through cut(), which wants the exact
// text, no more units than the width, and no unpaired half left.
class TestTextWidth : public QObject {
    Q_OBJECT

private slots:
    void cut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("O'Brien");
        QTest::newRow("shorter") << "Ann" << 20 << "Ann";
        QTest::newRow("plain text over") << "abcdef" << 3 << "abc";
        QTest::newRow("pairs filling the width")
            << name + u'"' + Grin.repeated(6) << 20 << name + u'"' + Grin.repeated(6);
        // The name takes 7 units and six pairs take 12, so 19 are used. The seventh pair would
        // need units 20 and 21, and the result stays one unit short of the width.
        QTest::newRow("a pair across the width") << name + Grin.repeated(7) << 20 << name + Grin.repeated(6);
        // Here 7 + 12 + 1 fills the width exactly, yet the last half is dropped: an unpaired half
        // goes even when nothing needs cutting.
        QTest::newRow("half a pair left at the end")
            << name + Grin.repeated(6) + units({0xD83D}) << 20 << name + Grin.repeated(6);
        QTest::newRow("half a pair inside") << units({u'a', 0xD83D, u'b'}) << 20 << "ab";
        QTest::newRow("a lone low half") << units({0xDE00, u'x'}) << 20 << "x";
        QTest::newRow("two high halves, then a pair") << units({0xD83D, 0xD83D, 0xDE00}) << 20 << Grin;
        // The accent is a fifth unit that belongs to the e, so a cut at 4 takes the whole letter
        // away.
        QTest::newRow("letter and combining mark") << QString::fromUtf8("Jose\xCC\x81") << 4 << "Jos";
        QTest::newRow("emoji sequence") << QString::fromUtf8("A\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") << 4
                                        << "A";
        // A flag is two pairs, 4 units. Width 6 falls between the pairs of the second flag, which
        // would leave half a flag.
        QTest::newRow("two flags") << QString::fromUtf8(
                                          "\xF0\x9F\x87\xB9\xF0\x9F\x87\xBC\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5")
                                   << 6 << QString::fromUtf8("\xF0\x9F\x87\xB9\xF0\x9F\x87\xBC");
        QTest::newRow("one unit each") << QString::fromUtf8("\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87\xE5\xB0\x8F") << 3
                                       << QString::fromUtf8("\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87");
        // CR and LF count as one character, so width 3 may not keep the CR alone.
        QTest::newRow("line end kept whole") << "ab\r\n" << 3 << "ab";
        QTest::newRow("width zero") << "abc" << 0 << "";
    }
    void cut() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const QString got = TextWidth::cut(text, width);
        QCOMPARE(got, expected);
        QVERIFY(got.size() <= width);
        // Valid text: UTF-8 and back gives the same units.
        QCOMPARE(QString::fromUtf8(got.toUtf8()), got);
    }

    // The row writer fits a text to its column the same way.
    void rowValuesAreCutWhole() {
        const Schema::Column holder(QStringLiteral("Holder"), Schema::Type::Char, 20);
        const QString name = QStringLiteral("O'Brien") + Grin.repeated(7);
        QCOMPARE(Schema::fitted(holder, name).toString(), QStringLiteral("O'Brien") + Grin.repeated(6));
        // A null value has to stay null and not turn into an empty text.
        QCOMPARE(Schema::fitted(holder, QVariant(QMetaType(QMetaType::QString))).isNull(), true);
    }
};

QTEST_GUILESS_MAIN(TestTextWidth)
#include "tst_textwidth.moc"
