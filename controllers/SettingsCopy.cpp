#include "controllers/SettingsCopy.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace SettingsCopy {

namespace {

// Yields 3 texts and 36 numbers. The order inside each list is free, because the reading and the
// writing both walk these same lists.
Columns parameterColumns() {
    Columns c{QStringLiteral("ControllerParameter"), {}, {}};
    for (int i = 1; i <= 3; ++i)
        c.texts << QStringLiteral("MasterCard%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        c.numbers << QStringLiteral("MasterPin%1").arg(i);
    c.numbers << QStringLiteral("EnabledDuress");
    for (int i = 1; i <= 4; ++i)
        c.numbers << QStringLiteral("DuressPin%1").arg(i);
    // The prefix is the outer loop, so DI1 to DI8 come first and DIS1 to DIS8 after them.
    for (const char* prefix : {"DI", "DIS"})
        for (int i = 1; i <= 8; ++i)
            c.numbers << QLatin1String(prefix) + QString::number(i);
    for (const char* prefix : {"K", "KT"})
        for (int i = 1; i <= 4; ++i)
            c.numbers << QLatin1String(prefix) + QString::number(i);
    c.numbers << QStringLiteral("StartHour") << QStringLiteral("StartMinute") << QStringLiteral("EndHour")
              << QStringLiteral("EndMinute");
    return c;
}

// Yields 4 texts, Week1 to Week4, and 16 numbers, DoorAccess1 to Holiday4. The Week values travel
// as trimmed text and are not parsed here.
Columns timeZoneColumns() {
    Columns c{QStringLiteral("ControllerTimeZoneGroup"), {}, {}};
    for (int g = 1; g <= 4; ++g)
        c.texts << QStringLiteral("Week%1").arg(g);
    for (const char* prefix : {"DoorAccess", "InTimer", "OutTimer", "Holiday"})
        for (int g = 1; g <= 4; ++g)
            c.numbers << QLatin1String(prefix) + QString::number(g);
    return c;
}

// Converting through text lets a character column be read as well: " 7 " gives 7. Text that is not
// a whole number, such as "2.5", gives 0 instead of an error.
int storedNumber(const QVariant& v) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

using Key = QPair<int, int>; // MapNo, ControllerNo

// State of one stage. m_values and m_keys are only ever appended to, so an object serves one
// source and one table.
class StageCopy {
public:
    StageCopy(const Columns& columns, const SqlDialect& dialect) : m_columns(columns), m_dialect(dialect) {}

    // The source's values; *found is false when it has no row. A column the table lacks fails
    // the statement, with the database's reason.
    bool readSource(const CopyController& source, bool* found, QString* error) {
        QStringList names;
        for (const QString& c : m_columns.texts + m_columns.numbers)
            names << m_dialect.quote(c);
        QSqlQuery q = frmSysLib->adoDB();
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE MapNo = :MapNo AND ControllerNo = :ControllerNo")
                      .arg(names.join(QStringLiteral(", ")), m_columns.table));
        q.bindValue(QStringLiteral(":MapNo"), source.MapNo);
        q.bindValue(QStringLiteral(":ControllerNo"), source.ControllerNo);
        if (!q.exec())
            return QueryFailed(q, error);
        *found = q.next();
        // A missing row is no error: the result is true with m_values left empty. write must not
        // follow in that case, since it indexes m_values.
        if (!*found)
            return true;
        // Values are fetched by position in the order of names. For the parameter stage, 0 to 2
        // are the texts and 3 to 38 the numbers.
        int i = 0;
        for (qsizetype t = 0; t < m_columns.texts.size(); ++t)
            m_values << QVariant(q.value(i++).toString().trimmed());
        for (qsizetype n = 0; n < m_columns.numbers.size(); ++n)
            m_values << QVariant(storedNumber(q.value(i++)));
        return true;
    }

    // The keys that have a row in the table, so that a target without one is counted (an
    // UPDATE's row count cannot tell: MySQL counts only rows whose values changed).
    bool readKeys(QString* error) {
        // One pass over the whole table makes each later hasRow a set lookup instead of a query
        // per target.
        QSqlQuery q = frmSysLib->adoDB();
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT MapNo, ControllerNo FROM %1").arg(m_columns.table)))
            return QueryFailed(q, error);
        while (q.next())
            m_keys.insert({q.value(0).toInt(), q.value(1).toInt()});
        return true;
    }

    bool prepareUpdate(QString* error) {
        QStringList sets;
        const QStringList all = m_columns.texts + m_columns.numbers;
        // The column name is quoted but its placeholder is not: MasterCard1 is bound as
        // :MasterCard1, the name that write builds again.
        for (const QString& c : all)
            sets << m_dialect.quote(c) + QStringLiteral(" = :") + c;
        // Prepared once per stage; write only binds new keys and executes it again for each
        // target.
        m_update = frmSysLib->adoDB();
        if (!m_update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE MapNo = :MapNo AND ControllerNo = :ControllerNo")
                                  .arg(m_columns.table, sets.join(QStringLiteral(", ")))))
            return QueryFailed(m_update, error);
        return true;
    }

    bool hasRow(const CopyController& target) const { return m_keys.contains({target.MapNo, target.ControllerNo}); }

    // Needs a readSource that found a row and a successful prepareUpdate. The i-th name of texts
    // plus numbers belongs to m_values[i].
    bool write(const CopyController& target, QString* error) {
        const QStringList all = m_columns.texts + m_columns.numbers;
        for (qsizetype i = 0; i < all.size(); ++i)
            m_update.bindValue(QLatin1Char(':') + all[i], m_values[i]);
        m_update.bindValue(QStringLiteral(":MapNo"), target.MapNo);
        m_update.bindValue(QStringLiteral(":ControllerNo"), target.ControllerNo);
        return m_update.exec() || QueryFailed(m_update, error);
    }

private:
    // Both are references and must outlive this object: the columns are ColumnsOf's statics and
    // the dialect is a local of Run.
    const Columns& m_columns;
    const SqlDialect& m_dialect;
    QList<QVariant> m_values;
    QSet<Key> m_keys;
    QSqlQuery m_update;
};

} // namespace

// The lists are built on the first call and then kept, so the returned reference may be held, as
// StageCopy does.
const Columns& ColumnsOf(Stage stage) {
    static const Columns parameter = parameterColumns();
    static const Columns zones = timeZoneColumns();
    return stage == Stage::Parameter ? parameter : zones;
}

Result Run(const QList<CopyController>& list, const Request& r, const Progress& progress) {
    Result result;
    result.parameter.asked = r.parameter;
    result.timeZoneGroup.asked = r.timeZoneGroup;
    if (r.end < r.start) {
        result.status = Result::Status::EndBeforeStart;
        return result;
    }
    const auto inList = [&list](int p) { return p >= 0 && p < list.size(); };
    if (!inList(r.source) || !inList(r.start) || !inList(r.end)) {
        result.status = Result::Status::BadPosition;
        return result;
    }
    const int span = r.end - r.start + 1;
    const int maximum = 1 + (r.parameter ? span : 0) + (r.timeZoneGroup ? span : 0);
    int position = 0;
    Stage current = r.parameter || !r.timeZoneGroup ? Stage::Parameter : Stage::TimeZoneGroup;
    const auto step = [&](int by) {
        position += by;
        if (progress)
            progress(current, position, maximum);
    };
    if (!r.parameter && !r.timeZoneGroup)
        return result;

    const auto fail = [&result](const QString& why) {
        result.status = Result::Status::Failed;
        result.error = why;
        result.parameter.written = result.timeZoneGroup.written = 0;
        return result;
    };
    QString error;
    if (!ConnectionReady(&error))
        return fail(error);
    QSqlDatabase db = frmSysLib->adoConn;
    // Without a transaction a failure would leave the range half copied: then nothing is written.
    ScopedTransaction tx(db);
    if (!tx.active())
        return fail(tx.errorText());
    const SqlDialect dialect(db);

    const CopyController& source = list[r.source];
    for (Stage stage : {Stage::Parameter, Stage::TimeZoneGroup}) {
        const bool asked = stage == Stage::Parameter ? r.parameter : r.timeZoneGroup;
        if (!asked)
            continue;
        StageResult& out = stage == Stage::Parameter ? result.parameter : result.timeZoneGroup;
        current = stage;
        step(0);
        StageCopy copy(ColumnsOf(stage), dialect);
        bool found = false;
        if (!copy.readSource(source, &found, &error))
            return fail(error);
        if (!found) {
            // Copying would spread zeros and empty cards over the range.
            out.noSourceRow = true;
            step(span);
            continue;
        }
        if (!copy.readKeys(&error) || !copy.prepareUpdate(&error))
            return fail(error);
        for (int p = r.start; p <= r.end; ++p) {
            if (p != r.source) {
                const CopyController& target = list[p];
                if (!copy.hasRow(target)) {
                    ++out.withoutRow;
                } else {
                    if (!copy.write(target, &error))
                        return fail(error);
                    ++out.written;
                }
            }
            step(1);
        }
    }
    if (!tx.commit(&error))
        return fail(error);
    step(maximum - position);
    return result;
}

} // namespace SettingsCopy
