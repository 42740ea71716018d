// The program's folders are layers that depend downwards only, and a form's widgets are touched
// by that form alone. Both are read from the sources, so that a slip fails here rather than
// showing up later as a library that cannot be built or tested on its own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Bottom up; folders of one rank are peers and do not use each other.
const QList<QPair<QString, int>> kLayers = {
    {QStringLiteral("platform"), 0}, {QStringLiteral("common"), 1},  {QStringLiteral("comm"), 2},
    {QStringLiteral("reports"), 2},  {QStringLiteral("holders"), 3}, {QStringLiteral("controllers"), 3},
    {QStringLiteral("records"), 4},  {QStringLiteral("console"), 5},
};

int rankOf(const QString& folder) {
    for (const auto& [name, rank] : kLayers)
        if (name == folder)
            return rank;
    return -1;
}

QDir sourceDir() { return QDir(qEnvironmentVariable("ORVALE_SOURCE_DIR")); }

// The folder's own sources (the build puts nothing beside them).
QStringList sourcesOf(const QString& folder) {
    QStringList files;
    QDirIterator it(sourceDir().filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The class a designed layout generates (Ui::<class>), from the .ui file beside the form.
QString layoutClass(const QString& folder, const QString& uiName) {
    const QString text = readText(sourceDir().filePath(folder + u'/' + uiName + QStringLiteral(".ui")));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<class>\\s*(\\w+)\\s*</class>")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

void addFolderRows() {
    QTest::addColumn<QString>("folder");
    for (const auto& layer : kLayers)
        QTest::newRow(qPrintable(layer.first)) << layer.first;
}

} // namespace

class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(sourceDir().exists(QStringLiteral("console")), "ORVALE_SOURCE_DIR not set"); }

    void includesReachOnlyLowerLayers_data() { addFolderRows(); }
    void includesReachOnlyLowerLayers() {
        QFETCH(QString, folder);
        const int own = rankOf(folder);
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"](\\w+)/"),
                                         QRegularExpression::MultilineOption);
        const QStringList files = sourcesOf(folder);
        QVERIFY(!files.isEmpty());
        QStringList wrong;
        for (const QString& path : files) {
            auto it = include.globalMatch(readText(path));
            while (it.hasNext()) {
                const QString target = it.next().captured(1);
                const int rank = rankOf(target);
                if (target != folder && rank >= own)
                    wrong << QFileInfo(path).fileName() + QStringLiteral(" -> ") + target;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // A file reaches a form's widgets only when it implements that form: whatever else a form's
    // look depends on goes through the form's own functions.
    void formsAloneTouchTheirWidgets_data() { addFolderRows(); }
    void formsAloneTouchTheirWidgets() {
        QFETCH(QString, folder);
        const QRegularExpression layoutHeader(QStringLiteral("^\\s*#\\s*include\\s*\"ui_(\\w+)\\.h\""),
                                              QRegularExpression::MultilineOption);
        const QRegularExpression foreignUi(QStringLiteral("\\b(\\w+)(->|\\.)ui->"));
        QStringList wrong;
        for (const QString& path : sourcesOf(folder)) {
            const QString text = readText(path);
            const QString file = QFileInfo(path).fileName();
            auto uses = foreignUi.globalMatch(text);
            while (uses.hasNext()) {
                const QRegularExpressionMatch m = uses.next();
                if (m.captured(1) != QLatin1String("this"))
                    wrong << file + QStringLiteral(": ") + m.captured(0);
            }
            auto headers = layoutHeader.globalMatch(text);
            while (headers.hasNext()) {
                const QString uiName = headers.next().captured(1);
                const QString cls = layoutClass(folder, uiName);
                if (cls.isEmpty()) {
                    wrong << file + QStringLiteral(": no layout ") + uiName + QStringLiteral(".ui beside it");
                    continue;
                }
                const QRegularExpression member(QStringLiteral("\\b%1::~?\\w+\\s*\\(").arg(cls));
                if (!member.match(text).hasMatch())
                    wrong << file + QStringLiteral(": ui_") + uiName + QStringLiteral(".h without a member of ") + cls;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
