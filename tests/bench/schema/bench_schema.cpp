// The cost every start pays: the schema check on an existing, current database, on SQLite and
// (with ORVALE_MYSQL_SOCKET set) on MariaDB. Prints the median and the slowest of the runs.
#include "SchemaTestDb.h"

#include "common/SchemaCheck.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

namespace {

// Times the schema check on one driver. The first run builds the new database and is timed apart;
// the same options are then checked again against the now current database, once per run. main
// calls this for SQLite and, when a MariaDB socket is set, for MariaDB. A failure prints a line
// and ends that driver's part without figures, while main still returns 0.
void measure(const QString& driver, const QString& languageFile, int runs) {
    SchemaTestDb t(driver);
    QTextStream out(stdout);
    if (!t.ok()) {
        out << driver << ": cannot open: " << t.error() << Qt::endl;
        return;
    }
    SchemaCheck::Options o;
    o.dbType = t.dbType();
    o.commonLanguageFile = languageFile;
    o.programFolder = t.folder();
    QElapsedTimer timer;
    timer.start();
    if (SchemaCheck(t.db(), o).run() != SchemaCheck::Result::Complete) {
        out << driver << ": the first check failed" << Qt::endl;
        return;
    }
    const qint64 build = timer.elapsed();
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        // The check object is made inside the timed span, so its construction counts as well as
        // run().
        timer.restart();
        SchemaCheck check(t.db(), o);
        if (check.run() != SchemaCheck::Result::Complete) {
            out << driver << ": " << check.errorText() << Qt::endl;
            return;
        }
        ms << timer.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    // The median is the sorted value at runs / 2: with 50 runs index 25, the upper of the two
    // middle ones. runs must be above zero, or at() and last() have no element.
    out << driver << ": new database " << build << " ms; check of a current database over " << runs
        << " runs: median " << QString::number(ms.at(ms.size() / 2), 'f', 2) << " ms, slowest "
        << QString::number(ms.last(), 'f', 2) << " ms" << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString source = qEnvironmentVariable("ORVALE_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(ORVALE_BENCH_SOURCE_DIR);
    const QString languageFile = source + QStringLiteral("/Language/CommonENG.TXT");
    measure(QStringLiteral("sqlite"), languageFile, 50);
    if (SchemaTestDb::mysqlAvailable())
        measure(QStringLiteral("mariadb"), languageFile, 50);
    else
        QTextStream(stdout) << "mariadb: skipped (ORVALE_MYSQL_SOCKET is not set)" << Qt::endl;
    return 0;
}
