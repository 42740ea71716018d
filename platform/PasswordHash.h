#pragma once

#include <QString>

// Salted one-way hashes of stored passwords (Argon2id through libsodium). Passwords are
// trimmed before hashing or comparing.
namespace PasswordHash {

bool isHash(const QString& stored);

// The hash of the trimmed password; empty when hashing failed (out of memory).
QString hash(const QString& password);

enum class Match { No, Yes, YesPlain };

// Compares typed input with a stored value: a hash is verified; a plain older value is compared
// as text (YesPlain tells the caller to replace it with its hash). An empty stored value never
// matches, so an operator without a password cannot log in with an empty one.
Match verify(const QString& typed, const QString& stored);

} // namespace PasswordHash
