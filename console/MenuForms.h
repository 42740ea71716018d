#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The standard way the main window opens a form: hourglass while it is created, shown
// modally, freed on return, normal cursor. The form checks its own right when it shows.
// `prepare` runs on the new form before it is shown (what the form is handed by its opener).
template <typename Form>
void OpenForm(Form*& global, const std::function<void(Form*)>& prepare = {}) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    global = new Form(nullptr);
    QApplication::restoreOverrideCursor();
    if (prepare)
        prepare(global);
    global->exec();
    delete global;
    global = nullptr;
}

// Menu entries whose forms live in other parts of the program: each part registers how its
// entry opens its form (usually a call of OpenForm), and the main window runs it. An entry
// with nothing registered only sounds the error.
using MenuFormOpener = std::function<void()>;
void RegisterMenuForm(const QString& entry, MenuFormOpener opener);
bool HasMenuForm(const QString& entry);
// Runs the entry's opener; false when none is registered.
bool OpenMenuForm(const QString& entry);

// Registers the forms this program has; the main window calls it once when it is built.
void RegisterProgramForms();
