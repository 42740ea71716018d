/*
 * Wraps Qt's event delivery so that an exception from a handler ends as a log line, a sound and a
 * message box.
 */
#include "console/Application.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/MessageBoxFit.h"
#include "common/SysLib.h"

#include <QLoggingCategory>
#include <QMessageBox>

#include <exception>

Q_LOGGING_CATEGORY(lcApp, "orvale.console")

OrvaleApplication::OrvaleApplication(int& argc, char** argv) : QApplication(argc, argv) { InstallMessageBoxFit(this); }

bool OrvaleApplication::notify(QObject* receiver, QEvent* event) {
    QString what;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // A thrown object not derived from std::exception carries no text that could be read here.
        what = QStringLiteral("unknown error");
    }
    qCWarning(lcApp) << "error in a handler:" << what;
    PlayErrorSound();
    QString caption = GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile);
    // Keeps the box titled when the language file yields no caption.
    if (caption.isEmpty())
        caption = QStringLiteral("System Message");
    QMessageBox::critical(activeWindow(), caption, what);
    // The event counts as not handled, because its handler did not finish.
    return false;
}
