#pragma once

#include "common/LanguageEditFile.h"

#include <QDialog>

#include <cstdint>

namespace Ui {
class TfrmLanguageEdit;
}

// The language-file editor: pick a language file, a section and a key, and change its caption
// and hint in place. Sections and keys are neither added nor removed.
class TfrmLanguageEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLanguageEdit(QWidget* owner = nullptr);
    ~TfrmLanguageEdit() override;

    Ui::TfrmLanguageEdit* ui;
    uint8_t EditLogged = 0;
    uint8_t HasHint = 0;

    void FormCreate();
    void FormShow();
    void FormClose();
    void cmbFilesCloseUp();
    void lstSectionClick();
    void lstSelectClick();
    void lstDetailClick();
    void btnEditClick();
    void btnSaveClick();
    void btnSortSectionClick();
    void btnSortDetailClick();

    // The file the editor works on (tests look at it).
    const LanguageEditFile& languageFile() const { return m_file; }
    // The section and key the edit fields show; empty when none.
    QString shownSection() const { return m_section; }
    QString shownKey() const { return m_key; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void openFile(const QString& path);
    void LoadSections();
    void setEditColours(uint32_t colour);
    void showMessage(const QString& key, const QString& arg = QString());

    LanguageEditFile m_file;
    QString m_section;
    QString m_key;
    bool m_shownOnce = false;
    bool m_sortSections = false;
    bool m_sortKeys = false;
};

extern TfrmLanguageEdit* frmLanguageEdit;
