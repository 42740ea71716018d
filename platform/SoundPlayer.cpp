/*
 * Plays one sound file at a time through a QSoundEffect, which is created by the first open that
 * passes the file checks and reused afterwards. Its change notifications are turned into
 * playbackEnded, with m_wasPlaying telling the end of a playback from other changes. A file must
 * be opened before play has any effect, and again after close.
 */
#include "platform/SoundPlayer.h"

#include "platform/FileGuard.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {
// Without an audio device every sound stays silent; that is said once, not at each sound.
bool audioDevicePresent() {
    static bool told = false;
    if (!QMediaDevices::audioOutputs().isEmpty())
        return true;
    if (!told) {
        told = true;
        qInfo("no audio device: sounds stay silent");
    }
    return false;
}
} // namespace

QtSoundPlayer::QtSoundPlayer(QObject* parent) : SoundPlayer(parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::open(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable() || !FileGuard::ownedFile(fileName).isEmpty())
        return false;
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::playingChanged, this, [this] {
            const bool playing = m_effect->isPlaying();
            // Only a change from playing to stopped counts, so calling stop during a playback also
            // reports an end.
            if (m_wasPlaying && !playing)
                emit playbackEnded();
            m_wasPlaying = playing;
        });
        connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
            // A file that turns out unplayable ends at once, so a waiting loop is not stuck.
            if (m_effect->status() == QSoundEffect::Error && m_wasPlaying) {
                // Cleared before the signal, so that a later playingChanged does not report the
                // same end again.
                m_wasPlaying = false;
                emit playbackEnded();
            }
        });
    }
    // Without a device the source is left unset, yet open still succeeds and isOpen returns true.
    if (audioDevicePresent())
        m_effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    m_open = true;
    return true;
}

void QtSoundPlayer::play() {
    if (!m_effect || !m_open || !audioDevicePresent())
        return;
    // Set before the effect starts, so that an error arriving before any sound is heard still
    // reports an end.
    m_wasPlaying = true;
    m_effect->play();
}

void QtSoundPlayer::stop() {
    if (m_effect)
        m_effect->stop();
}

void QtSoundPlayer::close() {
    if (m_effect)
        m_effect->setSource(QUrl());
    m_open = false;
    m_wasPlaying = false;
}

bool QtSoundPlayer::isPlaying() const { return m_effect && m_effect->isPlaying(); }

bool QtSoundPlayer::isOpen() const { return m_open; }
