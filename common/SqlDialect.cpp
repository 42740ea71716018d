#include "common/SqlDialect.h"

#include <QSqlDriver>

SqlDialect::SqlDialect(const QSqlDatabase& db) : SqlDialect(db.driver()) {}

SqlDialect::SqlDialect(const QSqlDriver* driver) {
    switch (driver ? driver->dbmsType() : QSqlDriver::SQLite) {
    case QSqlDriver::MySqlServer:
        m_kind = Kind::MySql;
        break;
    case QSqlDriver::MSSqlServer:
        m_kind = Kind::SqlServer;
        break;
    default:
        m_kind = Kind::SQLite;
    }
}

QVariant SqlDialect::dateTimeValue(const QDateTime& value) const {
    if (m_kind == Kind::SQLite)
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value;
}

QDateTime SqlDialect::toDateTime(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime();
    if (stored.typeId() == QMetaType::QDate)
        return QDateTime(stored.toDate(), QTime(0, 0));
    const QString text = stored.toString().trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                               "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QString SqlDialect::quote(const QString& identifier) const {
    switch (m_kind) {
    case Kind::MySql:
        return u'`' + identifier + u'`';
    case Kind::SqlServer:
        return u'[' + identifier + u']';
    case Kind::SQLite:
        return u'"' + identifier + u'"';
    }
    return identifier;
}

QString SqlDialect::selectTop(int n, const QString& selectList, const QString& rest) const {
    if (m_kind == Kind::SqlServer)
        return QStringLiteral("SELECT TOP %1 ").arg(n) + selectList + u' ' + rest;
    return QStringLiteral("SELECT ") + selectList + u' ' + rest + QStringLiteral(" LIMIT %1").arg(n);
}
