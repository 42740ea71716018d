/*
 * Judges a file by its header alone, not by its sound data, and reports the first reason for
 * refusal.
 */
#include "platform/WaveFile.h"

#include "platform/FileGuard.h"

#include <QFile>
#include <QFileInfo>

bool CheckWaveFile(const QString& path, QString* why) {
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("%1 does not exist").arg(path));
    if (!FileGuard::ownedFile(path).isEmpty())
        return fail(QStringLiteral("%1 is not a wave file").arg(path));
    QFile f(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be read").arg(path));
    // The 12 bytes are "RIFF", a 4-byte size that is not checked, and "WAVE" at offset 8; a
    // shorter file is refused by its length.
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("%1 is not a wave file").arg(path));
    return true;
}
