/*
 * Puts texts from an ini-style language file onto a form's widgets and hands out single texts by
 * key. One Engine, shared by the whole program, holds the open file, the form and the section: an
 * open call sets it, TranslateForm and the GetLanguageText functions read through it, and
 * CloseLanguage drops the file. Opening again replaces the file and section for everyone, so texts
 * must be fetched before another form opens its own. GetMessageText, LanguageViewFont and
 * LanguageFileReadable read a file of their own and leave that state alone.
 */
#include "common/Language.h"

#include "common/Globals.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// While open is true, file holds a value; the readers test open before they dereference file. The
// reverse does not hold: a refused open clears the flag but leaves the old file in place.
struct Engine {
    bool open = false;
    std::optional<IniFile> file;
    QPointer<QWidget> form; // a form that has gone is never touched
    QString section;
};

Engine& engine() {
    static Engine e;
    return e;
}

// An object without the property gives 0, which TranslateForm skips.
int tagOf(const QObject* o) { return o->property("Tag").toInt(); }

// The caption of a tab page lives in its tab widget.
QTabWidget* tabOwner(QWidget* page) {
    // Qt puts a stacked widget between a page and its tab widget, so the direct parent is not
    // enough. The nearest tab widget decides: a widget deeper inside a page has index -1 there and
    // gives null.
    for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p))
            return tabs->indexOf(page) >= 0 ? tabs : nullptr;
    return nullptr;
}

// Tag 1 sets the caption, 2 the hint, 3 both. The order of the casts matters: labels, list views
// and table views are also QFrames, so they must be matched before the panel branch, and a tab
// page is often a plain QWidget, so tabOwner has to be asked before that branch too.
void applyCaptionHint(QObject* o, int tag, const QString& caption, const QString& hint) {
    const bool setCaption = tag & 1;
    const bool setHint = tag & 2;
    auto hintOnly = [&](QWidget* w) {
        if (setHint)
            w->setToolTip(hint);
    };
    if (auto* action = qobject_cast<QAction*>(o)) { // menu item
        if (setCaption)
            action->setText(caption);
        if (setHint)
            action->setToolTip(hint);
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(o)) { // a submenu is a menu item too
        if (setCaption)
            menu->setTitle(caption);
        if (setHint)
            menu->setToolTip(hint);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // A label that shows a picture is an image: hint only.
        if (setCaption && label->pixmap().isNull())
            label->setText(caption);
        hintOnly(w);
    } else if (qobject_cast<QLineEdit*>(w)) {
        hintOnly(w);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) { // buttons, check boxes, radio buttons
        if (setCaption)
            button->setText(caption);
        hintOnly(w);
    } else if (qobject_cast<QListView*>(w)) {
        hintOnly(w);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) { // group boxes and radio groups: title only
        if (setCaption)
            group->setTitle(caption);
        hintOnly(w);
    } else if (QTabWidget* tabs = tabOwner(w)) {
        if (setCaption)
            tabs->setTabText(tabs->indexOf(w), caption);
        if (setHint)
            tabs->setTabToolTip(tabs->indexOf(w), hint);
    } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QTableView*>(w) || qobject_cast<QDateTimeEdit*>(w) ||
               qobject_cast<QCalendarWidget*>(w)) {
        hintOnly(w); // items and column titles are the form's own business
    } else if (qobject_cast<QFrame*>(w) || w->metaObject() == &QWidget::staticMetaObject) {
        // A panel: its caption, when it has one, is shown through the "caption" property.
        if (setCaption && w->property("caption").isValid())
            w->setProperty("caption", caption);
        hintOnly(w);
    }
}

// Surrounding blanks are accepted; on failure out is overwritten with 0.
bool wholeNumber(const QString& text, int* out) {
    bool ok = false;
    *out = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

void OpenLanguage(QWidget* form, const QString& fileName) {
    Engine& e = engine();
    // A name under five characters switches the engine off: TranslateForm then does nothing and
    // the text functions return "***".
    if (fileName.size() < 5) {
        e.open = false;
        return;
    }
    e.file.emplace(fileName);
    e.form = form;
    e.section = form ? form->objectName() : QString();
    e.open = true;
}

// The remembered form is not changed here, so a later TranslateForm still works on the form of the
// last OpenLanguage, with this section's keys.
void OpenLanguageSection(const QString& section, const QString& fileName) {
    Engine& e = engine();
    if (fileName.size() < 5) {
        e.open = false;
        return;
    }
    e.file.emplace(fileName);
    e.section = section;
    e.open = true;
}

void CloseLanguage() {
    Engine& e = engine();
    if (e.open) {
        e.file.reset();
        e.open = false;
    }
}

bool LanguageOpen() { return engine().open; }

bool LanguageFileReadable(const QString& fileName) {
    if (!QFileInfo::exists(fileName))
        return true;
    // Never a file of the database (opening it would drop the connection's locks), nor one too
    // large to be read.
    if (!FileGuard::ownedFile(fileName).isEmpty() || !FileGuard::withinSize(fileName, FileGuard::Kind::Language))
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    const QString text = IniFile::decode(bytes, IniFile::detectEncoding(bytes));
    const auto control = [](QChar c) { return c.unicode() < 0x20 && !QStringView(u"\t\n\r\f\v").contains(c); };
    // Both tests are needed: a zero byte fails the first, while plain text without a section
    // header passes it and fails the second.
    return std::none_of(text.cbegin(), text.cend(), control) && !IniFile(fileName).sections().isEmpty();
}

bool TranslateForm() {
    Engine& e = engine();
    if (!e.open || !e.form)
        return true;
    QWidget* form = e.form;
    const IniFile& file = *e.file;
    const QString sys = QStringLiteral("System");
    // Applied as read: a broken value stops the translation there, and what came before it stays.
    QFont font = form->font();
    font.setFamily(file.readString(sys, QStringLiteral("FontName"), QStringLiteral("Courier New")));
    form->setFont(font);
    int size = 0;
    if (!wholeNumber(file.readString(sys, QStringLiteral("FontSize"), QStringLiteral("10")), &size))
        return false;
    // Zero or a negative size is still a whole number, so it falls back to 10 and goes on, whereas
    // "12a" has already returned false with only the font family applied.
    font.setPointSize(size > 0 ? size : 10);
    form->setFont(font);
    int charset = 0;
    if (!wholeNumber(file.readString(sys, QStringLiteral("Charset"), QStringLiteral("1")), &charset))
        return false; // the character set has no Qt counterpart, but a broken value still stops here

    // Compared as a whole, not as a bit: a form with Tag 3 keeps its title.
    if (tagOf(form) == 1)
        form->setWindowTitle(file.readString(e.section, QStringLiteral("Title"), QStringLiteral("0")));

    const QList<QObject*> children = form->findChildren<QObject*>();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        QObject* o = children[i];
        const int tag = tagOf(o);
        // The object name is the key in the section, so an unnamed object has nothing to look up.
        if (tag <= 0 || o->objectName().isEmpty())
            continue;
        const QString value = file.readString(e.section, o->objectName(), QString());
        // Split at the first comma only: "Save,Store, then close" gives the caption "Save" and the
        // hint "Store, then close". Without a comma the whole value is the hint and the caption is
        // empty.
        const qsizetype comma = value.indexOf(u',');
        const QString caption = comma >= 0 ? value.left(comma) : QString();
        const QString hint = comma >= 0 ? value.mid(comma + 1) : value;
        applyCaptionHint(o, tag, caption, hint);
    }
    return true;
}

QString GetLanguageText(const QString& key) {
    const Engine& e = engine();
    if (!e.open)
        return QStringLiteral("***");
    // The value comes back unsplit, comma included; a missing key returns its own name.
    return e.file->readString(e.section, key, key);
}

QString GetLanguageTextBefore(const QString& key) {
    const Engine& e = engine();
    if (!e.open)
        return QStringLiteral("***");
    // A missing key reads as "0", which has no comma, so the result is empty; GetLanguageTextAfter
    // returns that "0" itself.
    const QString v = e.file->readString(e.section, key, QStringLiteral("0"));
    const qsizetype comma = v.indexOf(u',');
    return comma >= 0 ? v.left(comma) : QString();
}

QString GetLanguageTextAfter(const QString& key) {
    const Engine& e = engine();
    if (!e.open)
        return QStringLiteral("***");
    const QString v = e.file->readString(e.section, key, QStringLiteral("0"));
    const qsizetype comma = v.indexOf(u',');
    return comma >= 0 ? v.mid(comma + 1) : v;
}

QString GetMessageText(const QString& key, const QString& fileName) {
    return IniFile(fileName).readString(QStringLiteral("Message"), key, QString(), 99);
}

QFont LanguageViewFont() {
    // Read straight from the main language file, so the font does not depend on which file or
    // section is open.
    const IniFile file(MainLanguageFile);
    const QString sys = QStringLiteral("System");
    bool ok = false;
    int size = file.readString(sys, QStringLiteral("ViewFontSize"), QStringLiteral("12"), 49).trimmed().toInt(&ok);
    if (!ok || size <= 0)
        size = 12;
    QFont font(file.readString(sys, QStringLiteral("FontName"), QStringLiteral("Courier New"), 49));
    font.setPointSize(size);
    return font;
}
