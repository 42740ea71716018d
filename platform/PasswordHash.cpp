/*
 * The prefix of the stored text picks the path: hash verification through libsodium or plain text
 * comparison, with both sides trimmed first.
 */
#include "platform/PasswordHash.h"

#include <sodium.h>

namespace PasswordHash {

namespace {
bool ready() {
    // sodium_init returns 1 when the library is already initialised, so 0 and above count as
    // ready; the static keeps the first outcome.
    static const bool ok = sodium_init() >= 0;
    return ok;
}
} // namespace

bool isHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

QString hash(const QString& password) {
    if (!ready())
        return {};
    const QByteArray pw = password.trimmed().toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The resulting string carries its own salt and cost settings, so verify needs nothing else to
    // check a password.
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

Match verify(const QString& typed, const QString& stored) {
    const QString s = stored.trimmed();
    if (s.isEmpty())
        return Match::No;
    const QString t = typed.trimmed();
    if (isHash(s)) {
        if (!ready())
            return Match::No;
        const QByteArray h = s.toLatin1();
        const QByteArray pw = t.toUtf8();
        return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0 ? Match::Yes : Match::No;
    }
    return t == s ? Match::YesPlain : Match::No;
}

} // namespace PasswordHash
