#pragma once

#include "platform/SoundPlayer.h"

#include <QFileInfo>
#include <QStringList>

// A sound player that plays nothing and keeps the names of the files it was asked to open, so
// that a test can tell which prompt a form sounded.
class RecordingPlayer : public SoundPlayer {
public:
    using SoundPlayer::SoundPlayer;
    QStringList opened;

    bool open(const QString& fileName) override {
        opened << QFileInfo(fileName).fileName();
        m_open = true;
        return true;
    }
    void play() override { m_playing = true; }
    void stop() override { m_playing = false; }
    void close() override { m_open = m_playing = false; }
    bool isPlaying() const override { return m_playing; }
    bool isOpen() const override { return m_open; }

private:
    bool m_open = false;
    bool m_playing = false;
};
