// The program's folders are layers that depend downwards only. Read from the sources, so that a
// slip fails here rather than showing up later as a library that cannot be built or tested on
// its own.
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
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
