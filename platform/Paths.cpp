/*
 * Turns configured paths into local ones and supplies the program's folder, which a test override
 * may replace.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString g_programFolder;
}

namespace Paths {

QString fromSetting(const QString& value) {
    QString v = value;
    v.replace(u'\\', u'/');
    if (v.size() >= 2 && v[1] == u':' && v[0].isLetter()) {
        // For "C:\IOData\" rest is "/IOData/" here; the loop strips every leading slash, so the
        // join below adds exactly one.
        QString rest = v.mid(2);
        while (rest.startsWith(u'/'))
            rest.remove(0, 1);
        v = QDir::homePath() + u'/' + rest;
    } else if (v.startsWith(QLatin1String("~/"))) {
        v = QDir::homePath() + v.mid(1);
    }
    return v;
}

QString programFolder() {
    QString f = g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}

void setProgramFolderForTests(const QString& folder) { g_programFolder = folder; }

} // namespace Paths
