#pragma once

// A tool window that runs jobs on the line: it closes only through its own Close button (not
// through the title bar or Escape), and never while a job runs.

#include <QDialog>

class QCloseEvent;

class JobDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    bool jobRunning() const { return m_busy; }

    // As the window closes: plays the close sound.
    virtual void FormClose();

protected:
    // The Close button's handler: ends the window unless a job runs.
    void closeThroughButton();

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    bool m_busy = false; // a job runs

private:
    bool m_closing = false; // set only while the Close button asks
};
