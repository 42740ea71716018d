#pragma once

#include <QString>

// Per-user protection of secrets kept in the settings file (the automatic-login password, a
// password inside the connection string). A random key lives in a file only the user can read
// (mode 0600) in the user's configuration folder; the settings file holds only the sealed text.
namespace SecretSeal {

// Marks a sealed value, so that a plain older value can be told from it.
inline constexpr const char* Prefix = "sealed:";

bool isSealed(const QString& text);

// The sealed form of plain; empty when sealing failed (no key file could be made).
QString seal(const QString& plain);

// The plain text of a sealed value. A plain (unsealed) value is returned as it is. False when a
// sealed value cannot be opened (another user's key, damaged text).
bool unseal(const QString& text, QString* plain);

// Folder of the key file; tests point it at a temporary folder.
QString keyFilePath();
void setKeyFolderForTests(const QString& folder);

} // namespace SecretSeal
