/*
 * Puts together the forms' warning boxes from language-file texts; the other two functions both
 * end in WarnMessageNaming, which plays the sound and shows the box.
 */
#include "common/FormMessage.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QMessageBox>

void WarnMessage(QWidget* parent, const QString& key, const QString& detail) {
    WarnMessageNaming(parent, key, QString(), detail);
}

void WarnMessageNaming(QWidget* parent, const QString& key, const QString& name, const QString& detail) {
    PlayErrorSound();
    QString text = GetMessageText(key, CommonLanguageFile);
    // Null, as WarnMessage passes it, leaves "%1" in the text; an empty but non-null name removes
    // it.
    if (!name.isNull())
        text.replace(QLatin1String("%1"), name);
    if (!detail.isEmpty())
        text += u'\n' + detail;
    QMessageBox::warning(parent, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile), text);
}

void WarnRowsNotRead(QWidget* parent, const QString& reason) {
    // A query on a connection that is gone fails without words of its own: say why instead.
    QString why = reason;
    if (why.trimmed().isEmpty())
        ConnectionReady(&why);
    WarnMessage(parent, QStringLiteral("DatabaseReadError"), why);
}
