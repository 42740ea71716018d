#include "common/JobDialog.h"

#include "common/SysLib.h"

#include <QCloseEvent>

void JobDialog::FormClose() {
    PlayCloseSound();
}

void JobDialog::closeThroughButton() {
    if (m_busy)
        return;
    m_closing = true;
    close();
    if (isVisible())
        m_closing = false;
    else
        done(QDialog::Rejected);
}

void JobDialog::closeEvent(QCloseEvent* event) {
    if (m_busy || !m_closing) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void JobDialog::reject() {
    // Escape does not end the window; the Close button does, and never while a job holds the line.
    if (!m_busy && m_closing)
        QDialog::reject();
}
