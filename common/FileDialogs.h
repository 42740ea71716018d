#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// Every file dialog of the program goes through here. It is Qt's own widget dialog, whose list
// never opens a file: icons and type names come from the file's name alone (the stock icon
// provider reads each file's first bytes to guess its type, and a native dialog runs whatever
// previewers the desktop has), and the open database's files and the sealing key are not listed
// at all. Opening and closing a descriptor of the database anywhere but in its connection drops
// the connection's locks on it, and an outside reader may then remove the live write-ahead log.
namespace FileDialogs {

// Sets up a dialog built by the caller (before exec()).
void Prepare(QFileDialog& dialog);

// For the file dialogs Qt opens on its own (the print dialog's output file): no native dialogs
// anywhere, and every file dialog that is about to show is prepared as above. Once per run, after
// the application object exists.
void GuardAllDialogs();

// The same as QFileDialog's static functions, through a prepared dialog. Empty when cancelled.
// A name typed without an extension in the save dialog gets the chosen type's, as the
// platform's own save dialogs give it.
QString OpenFileName(QWidget* parent, const QString& folder, const QString& filter);
QString SaveFileName(QWidget* parent, const QString& folder, const QString& filter,
                     QString* selectedFilter = nullptr);

// The extension of a filter entry's first pattern ("pdf" of "PDF file (*.pdf)"); empty for "*".
QString FilterSuffix(const QString& filter);

} // namespace FileDialogs
