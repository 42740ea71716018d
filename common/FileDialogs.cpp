/*
 * Builds file dialogs as Qt widget dialogs that list files by name alone and leave out those
 * FileGuard claims. OpenFileName and SaveFileName call Prepare on a local dialog before running
 * it. For dialogs built elsewhere, GuardAllDialogs puts a filter on the application that calls
 * Prepare when one is about to show. A property marks a prepared dialog, so the filter passes over
 * it.
 */
#include "common/FileDialogs.h"

#include "platform/FileGuard.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace {

// Icons and type names by the name alone; nothing here opens a file.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        // MatchExtension looks at the name (and a stat for folders), never at the content.
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

NameOnlyIconProvider* iconProvider() {
    static NameOnlyIconProvider provider;
    return &provider;
}

// Leaves the database's files and the sealing key out of every listing (and so out of the
// completer too).
class OwnedFilesHidden : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // An empty answer from ownedFile keeps the row, any other hides it. With no file system model
    // as source there is no path to test, so the row passes.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QString path = files->filePath(files->index(row, 0, parent));
        return FileGuard::ownedFile(path).isEmpty();
    }
};

const char* const PreparedMark = "orvaleFileDialogPrepared";

class DialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees Show before the dialog does, so the set-up is in place when the list
        // appears. Without the mark, a dialog from OpenFileName would get a second proxy model.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched); dialog && !dialog->property(PreparedMark).toBool())
                FileDialogs::Prepare(*dialog);
        return false;
    }
};

} // namespace

namespace FileDialogs {

void Prepare(QFileDialog& dialog) {
    dialog.setProperty(PreparedMark, true);
    // Comes first: Qt ignores an icon provider or proxy model set on a native dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(iconProvider());
    // The dialog owns its proxy; the icon provider is shared and outlives it.
    dialog.setProxyModel(new OwnedFilesHidden(&dialog));
}

void GuardAllDialogs() {
    static bool installed = false;
    // Without an application object nothing is marked as installed, so a later call can still do
    // the work.
    if (installed || !qApp)
        return;
    installed = true;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    qApp->installEventFilter(new DialogWatch(qApp));
}

QString OpenFileName(QWidget* parent, const QString& folder, const QString& filter) {
    QFileDialog dialog(parent, QString(), folder, filter);
    Prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString SaveFileName(QWidget* parent, const QString& folder, const QString& filter, QString* selectedFilter) {
    QFileDialog dialog(parent, QString(), folder, filter);
    Prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Given by the dialog itself, so that it asks before replacing the file really written.
    dialog.setDefaultSuffix(FilterSuffix(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& chosen) { dialog.setDefaultSuffix(FilterSuffix(chosen)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Written on acceptance only: after a cancel the caller's string keeps its value.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

QString FilterSuffix(const QString& filter) {
    // "Images (*.jpg *.png)" gives "jpg" and "*.tar.gz" gives "tar.gz"; "*.*" does not match,
    // because an asterisk cannot be part of the suffix.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;)*?]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace FileDialogs
