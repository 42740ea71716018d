#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class TfrmDatabaseParameter;
}

// Edits [Database] DBType and DBString, offers sample strings and tests a string on a connection
// of its own. Passwords in the string are shown masked and kept sealed in the settings file. The
// new settings take effect at the next start (the caller ends the program on DialogResult 1).
class TfrmDatabaseParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseParameter(QWidget* owner = nullptr);
    ~TfrmDatabaseParameter() override;

    Ui::TfrmDatabaseParameter* ui;

    void FormShow();
    void btnOkClick();
    void btnAccessClick();
    void btnLanClick();
    void btnSQLClick();
    void btnMySQLClick();
    void btnTestClick();

    // The DBType the radio buttons stand for.
    int SelectedDBType() const;
    // The string the settings get: the edit with its masked passwords taken back.
    QString EditedString() const;
    // Opens a test connection for type and string; false with the database's reason.
    static bool TestConnection(int dbType, const QString& dbString, QString* error);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void useSample(const QString& text, int dbType);
    QString m_stored; // DBString as the settings file holds it (passwords sealed)
};

extern TfrmDatabaseParameter* frmDatabaseParameter;
