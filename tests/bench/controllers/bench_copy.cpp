// The controller settings copy over a whole site: 999 controllers on 10 floor plans, the
// parameter set and the time-zone groups of the first copied onto all others in one run, on
// SQLite and (with ORVALE_MYSQL_SOCKET) MariaDB; with the plan of the UPDATE each target takes.
#include "support/ProgramFixture.h"

#include "controllers/SettingsCopy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int Controllers = 999;

// Returns false so that a caller can report and leave in one statement.
bool fail(const QString& why) {
    std::fprintf(stderr, "bench_copy: %s\n", qPrintable(why));
    return false;
}

bool fill() {
    QSqlDatabase db = frmSysLib->adoConn;
    // One transaction for all 2997 rows; without it each insert would be committed by itself,
    // which is much slower on SQLite.
    db.transaction();
    // Each statement is prepared once and executed 999 times. The values are bound by position, so
    // the order of the addBindValue calls must follow the column list.
    QSqlQuery unit = frmSysLib->adoDB(), param = frmSysLib->adoDB(), zone = frmSysLib->adoDB();
    unit.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                                "ControllerID) VALUES (?, ?, ?, 1, ?)"));
    param.prepare(
        QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo, MasterCard1) VALUES (?, ?, ?)"));
    zone.prepare(QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, Week1) VALUES (?, ?, ?)"));
    for (int id = 1; id <= Controllers; ++id) {
        // Deals the controllers out over plans 1 to 10: id 9 goes to plan 10, id 10 to plan 1, id
        // 11 to plan 2. The controller number equals the id, so it is unique across the whole
        // site.
        const int map = 1 + id % 10, no = id;
        unit.addBindValue(map);
        unit.addBindValue(no);
        unit.addBindValue(QStringLiteral("Door %1").arg(id));
        unit.addBindValue(id);
        param.addBindValue(map);
        param.addBindValue(no);
        param.addBindValue(QString::number(id, 16));
        zone.addBindValue(map);
        zone.addBindValue(no);
        zone.addBindValue(QStringLiteral("1010101"));
        if (!unit.exec() || !param.exec() || !zone.exec())
            return fail(unit.lastError().text() + param.lastError().text() + zone.lastError().text());
    }
    return db.commit();
}

void plan(bool mysql) {
    QSqlQuery q = frmSysLib->adoDB();
    // The row exists, since id 12 lies on plan 1 + 12 % 10 = 3. The statement is only explained,
    // never carried out, so the copied data stays as it is.
    const QString update =
        QStringLiteral("UPDATE ControllerParameter SET MasterPin1 = 1 WHERE MapNo = 3 AND ControllerNo = 12");
    if (!q.exec((mysql ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + update))
        return;
    while (q.next()) {
        QStringList cols;
        // The two databases describe a plan in different columns, so whatever columns come back
        // are joined.
        for (int i = 0; i < q.record().count(); ++i)
            cols << q.value(i).toString();
        std::printf("  plan: %s\n", qPrintable(cols.join(QStringLiteral(" | "))));
    }
}

bool copySite(bool mysql) {
    ProgramFixture fx;
    if (const QString why = fx.open(mysql); !why.isEmpty())
        return fail(why);
    if (!fill())
        return false;
    QList<CopyController> list;
    QString error;
    if (!LoadControllerList(&list, &error))
        return fail(error);
    SettingsCopy::Request r;
    // The range 0 to 998 includes the source itself, which is not written: success therefore means
    // 998 controllers, as the last line checks.
    r.source = 0;
    r.start = 0;
    r.end = int(list.size()) - 1;
    r.parameter = r.timeZoneGroup = true;
    QElapsedTimer t;
    t.start();
    const SettingsCopy::Result result = SettingsCopy::Run(list, r);
    const qint64 ms = t.elapsed();
    std::printf("%-7s copy onto %d controllers, both stages: %s, %lld ms (%.2f ms a controller)\n",
                mysql ? "MariaDB" : "SQLite", result.parameter.written, result.ok() ? "ok" : "FAILED",
                static_cast<long long>(ms), double(ms) / std::max(1, result.parameter.written));
    plan(mysql);
    return result.ok() && result.parameter.written == Controllers - 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", ORVALE_PROGRAM_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = copySite(false);
    // The call stands before "&& ok" so that MariaDB is measured even when the SQLite run has
    // failed; the other way round it would be skipped.
    if (ProgramFixture::mysqlAvailable())
        ok = copySite(true) && ok;
    return ok ? 0 : 1;
}
