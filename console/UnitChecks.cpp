/*
 * Stateless checks that turn typed text into an address, port or size, or tell whether a
 * controller ID is in use, with results handed back through out pointers. SplitConvalue and
 * BuildConvalue are the two directions of one "ip:port" text and share the DefaultPort fallback.
 * Only ControllerIDTaken needs the database, through the shared frmSysLib connection.
 */
#include "console/UnitChecks.h"

#include "common/SysLib.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace UnitChecks {

void SplitConvalue(const QString& convalue, QString* ip, int* port) {
    const int colon = convalue.indexOf(u':');
    const QString portText = colon >= 0 ? convalue.mid(colon + 1) : convalue;
    *ip = colon >= 0 ? convalue.left(colon).trimmed() : QString();
    bool ok = false;
    const int value = portText.trimmed().toInt(&ok);
    *port = ok ? value : DefaultPort;
}

bool IsNumericIPv4(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

// On a refusal *convalue keeps its old value.
NetAddress BuildConvalue(const QString& ip, const QString& portText, QString* convalue) {
    if (!IsNumericIPv4(ip))
        return NetAddress::BadAddress;
    bool ok = false;
    int port = portText.trimmed().toInt(&ok);
    if (!ok)
        port = DefaultPort;
    if (port < 1 || port > 65535)
        return NetAddress::BadPort;
    *convalue = ip.trimmed() + u':' + QString::number(port);
    return NetAddress::Ok;
}

// The return value tells whether the question could be answered, so test it before reading *taken,
// which is also false after a database error.
bool ControllerIDTaken(int id, int mapNo, const QList<int>& otherIcons, bool* taken, QString* error) {
    *taken = otherIcons.contains(id);
    if (*taken)
        return true;
    if (!frmSysLib) {
        *error = QStringLiteral("no database connection");
        return false;
    }
    QSqlQuery q = frmSysLib->adoDB();
    // The shown plan is left out because otherIcons already covers its icons.
    q.prepare(
        QStringLiteral(" SELECT COUNT(*) FROM ControllerUnit WHERE ControllerID=:ControllerID AND MapNo<>:MapNo "));
    q.bindValue(QStringLiteral(":ControllerID"), id);
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    if (!q.exec() || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    *taken = q.value(0).toInt() > 0;
    return true;
}

bool ParseSize(const QString& text, int* size) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1)
        return false;
    *size = value;
    return true;
}

} // namespace UnitChecks
