#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class TfrmLanguageSelect;
}

// Lists the languages found in the language folder by the names written inside their Common
// files, and stores the chosen one's three-letter code as [System] Language. The caller switches
// the language when DialogResult is 1.
class TfrmLanguageSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLanguageSelect(QWidget* owner = nullptr);
    ~TfrmLanguageSelect() override;

    Ui::TfrmLanguageSelect* ui;

    void FormShow();
    void btnOkClick();

    // The Common files of the language folder, in a stable order.
    static QStringList CommonFiles();
    // "CommonENG.TXT" -> "ENG": the three characters before the last four of the file name.
    static QString CodeOf(const QString& fileName);

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfrmLanguageSelect* frmLanguageSelect;
