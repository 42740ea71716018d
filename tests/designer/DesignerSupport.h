/*
 * Starts the real main window on a throwaway program folder and takes it down again, as the base
 * of the designer tests. The order is prepareFolder, seed, then startConsole or startEditing, and
 * closeConsole at the end. The helpers check with Qt Test macros, which on failure return from the
 * helper alone, so code that goes on after a helper has to ask currentTestFailed itself. Tests
 * reach the window through m_form and ui, and the units on the plan through units().
 */
#pragma once

#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "console/FakeEngine.h"
#include "console/Main.h"
#include "console/PlanObjects.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"
#include "support/ModalDriver.h"
#include "support/ProgramDatabase.h"
#include "ui_Main.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "DesignerRows.h"
#include "common/SysLib.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QWidget>

// Rows and mouse events for the designer tests.
namespace designer_support {

// Mouse events straight to a unit, as the window system hands them over while a button is held.
inline void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports the buttons as they are after the event: none on a release, while a move carries
    // the held button but names no button as its cause.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    // sendEvent returns after the event was handled, so a test can check the result in its next
    // statement.
    QCoreApplication::sendEvent(w, &e);
}

} // namespace designer_support
using namespace designer_support;

// A program folder and a console started on it: design mode, the shown plan in edit mode.
class DesignerTestBase : public QObject {
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    // A QPointer becomes null when the window is destroyed elsewhere, so the delete in
    // closeConsole then does nothing.
    QPointer<TfrmORVALE> m_form;
    Ui::TfrmORVALE* ui = nullptr;

    // A failed QVERIFY inside rows merely returns from that lambda, so the test's state is turned
    // into the bool that tells the seeding whether it worked.
    void seed(const std::function<void()>& rows) {
        const QString error = SeedProgramDatabase([&rows] {
            rows();
            return !QTest::currentTestFailed();
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Both start-up stages, then design mode with the shown plan in edit mode.
    bool m_realEngine = false; // the engine factory was set by the test

    void startConsole() {
        if (!m_realEngine)
            SetConsoleEngineFactory([](QObject* parent) { return new FakeEngine(parent); });
        // A dialog opened during start-up would wait for an answer and block the test, so it is
        // rejected. The driver lasts until this method returns.
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        m_form = new TfrmORVALE;
        frmORVALE = m_form;
        ui = m_form->ui;
        // The spy is connected before show(), so the signal cannot be missed however early it
        // comes.
        QSignalSpy done(m_form.data(), &TfrmORVALE::stageTwoFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 20000);
    }

    void startEditing() {
        startConsole();
        if (QTest::currentTestFailed())
            return;
        m_form->mnuDesignModeClick();
        QCOMPARE(int(RunMode), 0);
        // The same button enters edit mode and, pressed again, saves and leaves it.
        m_form->btnEditSaveClick();
        QCOMPARE(int(m_form->editMode()), 1);
        QVERIFY(ui->pnUnit->isVisible());
    }

    // Controllers and links share one list. Positions count from 0 while UnitIndex counts from 1,
    // so the unit at position 0 has UnitIndex 1.
    QList<QWidget*> units() const { return PlanPicture ? PlanPicture->Units : QList<QWidget*>(); }
    // Null when the position is out of range or holds a link, because value() gives null there and
    // qobject_cast passes null on.
    TControllerUnit* controller(int i) const { return qobject_cast<TControllerUnit*>(units().value(i)); }
    LinkUnit* link(int i) const { return qobject_cast<LinkUnit*>(units().value(i)); }

    void prepareFolder() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString program = qEnvironmentVariable("ORVALE_PROGRAM_DIR");
        QDir().mkpath(m_dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(program + QStringLiteral("/Language")).entryList(QDir::Files))
            QFile::copy(program + QStringLiteral("/Language/") + f, m_dir->filePath(QStringLiteral("Language/")) + f);
        Paths::setProgramFolderForTests(m_dir->path());
        SecretSeal::setKeyFolderForTests(m_dir->filePath(QStringLiteral("key")));
        // The cache may still hold the INI file of the previous test's folder.
        IniFile::clearCache();
        QFile f(m_dir->filePath(QStringLiteral("ORVALE.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[System]\nSystemSound=0\nfirstflag=0\nAutoDelete=0\n");
        f.close();
        CurrentUserNo = 0;
    }

    void closeConsole() {
        // The window goes first, while frmSysLib with the database connection still exists.
        delete m_form;
        delete frmSysLib;
        // Set to null so that the next delete does not act on a dangling pointer.
        frmSysLib = nullptr;
        SetConsoleEngineFactory({});
    }
};
