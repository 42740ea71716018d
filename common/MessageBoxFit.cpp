#include "common/MessageBoxFit.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>

namespace {

constexpr int MessageLimit = 99; // what a language-file message is read with
constexpr const char* CallerDetail = "orvaleCallerDetail";

// Wrapping width of the box's text as the box lays it out: half the screen, at most 500 px.
int textWidth(const QRect& available) { return std::max(200, std::min(available.width() / 2, 500)); }

int textHeight(const QFontMetrics& m, int width, const QString& text) {
    return m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
}

class MessageBoxFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
                if (screen)
                    FitMessageBox(box, screen->availableGeometry());
            }
        }
        return false;
    }
};

} // namespace

void FitMessageBox(QMessageBox* box, const QRect& available) {
    // The caller's own detailed text survives a refit of a box whose text grows while it is open.
    if (!box->property(CallerDetail).isValid())
        box->setProperty(CallerDetail, box->detailedText());
    const QString callerDetail = box->property(CallerDetail).toString();
    const QString text = box->text();
    const QFontMetrics m(box->font());
    const int width = textWidth(available);
    // Room for the title bar, icon margins, the buttons and the folded details.
    const int budget = std::max(m.lineSpacing() * 3, available.height() / 2);
    if (textHeight(m, width, text) <= budget)
        return;
    QStringList lines = text.split(u'\n');
    QString kept = lines.takeFirst();
    if (kept.size() > MessageLimit)
        kept = kept.left(MessageLimit - 1) + QChar(0x2026);
    for (const QString& line : std::as_const(lines)) {
        const QString more = kept + u'\n' + line;
        if (textHeight(m, width, more + QStringLiteral("\n\u2026")) > budget)
            break;
        kept = more;
    }
    box->setText(kept + QStringLiteral("\n\u2026"));
    box->setDetailedText(callerDetail.isEmpty() ? text : text + QStringLiteral("\n\n") + callerDetail);
}

void InstallMessageBoxFit(QCoreApplication* app) { app->installEventFilter(new MessageBoxFitter(app)); }
