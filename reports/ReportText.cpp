/*
 * Looks up the report layer's messages: first in the common language file, then in a built-in
 * English table, and at last falls back to the key itself.
 */
#include "reports/ReportText.h"

#include "common/Globals.h"
#include "common/Language.h"

#include <QHash>

namespace {
// Built on the first call and kept for the rest of the run. The keys must match those passed to
// ReportMessage().
const QHash<QString, QString>& englishTexts() {
    static const QHash<QString, QString> texts{
        {QStringLiteral("ReportFileMissing"), QStringLiteral("Report template %1 cannot be read.")},
        {QStringLiteral("ReportFileInvalid"), QStringLiteral("%1 is not a report template of this program.")},
        {QStringLiteral("ReportFileNotSaved"), QStringLiteral("Report template %1 could not be saved.")},
        {QStringLiteral("PreparedNotSaved"), QStringLiteral("Report %1 could not be saved.")},
        {QStringLiteral("PreparedInvalid"), QStringLiteral("%1 is not a saved report of this program.")},
        {QStringLiteral("ReportDataError"), QStringLiteral("The report data cannot be read: %1")},
        {QStringLiteral("ReportPrintError"), QStringLiteral("The report could not be printed.")},
        {QStringLiteral("ReportSaveChanges"), QStringLiteral("Save the changes to %1?")},
        {QStringLiteral("FileProtected"),
         QStringLiteral("%1 is the database, one of its files or the settings file; it was neither read nor written.")},
        {QStringLiteral("FileTooLarge"), QStringLiteral("%1 is too large for its kind of file; it was not read.")},
    };
    return texts;
}
} // namespace

QString ReportMessage(const char* key, const QString& arg) {
    const QString k = QString::fromLatin1(key);
    QString text = CommonLanguageFile.isEmpty() ? QString() : GetMessageText(k, CommonLanguageFile);
    // The second k is the default, so a key missing from both places is shown as it is instead of
    // an empty message.
    if (text.isEmpty())
        text = englishTexts().value(k, k);
    // QString::arg() warns when the text has no place marker, so it is called only if there is
    // one.
    return text.contains(QLatin1String("%1")) ? text.arg(arg) : text;
}
