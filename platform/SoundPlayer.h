#pragma once

#include <QObject>
#include <QString>

// The one player behind the sound prompts: open a wave file, play, stop, close, and report the
// end of a playback on the GUI thread. Without an audio device it stays silent; no call blocks
// or fails its caller.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoundPlayer() override = default;

    virtual bool open(const QString& fileName) = 0; // false when the file cannot be played
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isOpen() const = 0;

signals:
    void playbackEnded();
};

// Plays through Qt Multimedia; the audio back end is created at the first playback.
class QtSoundPlayer : public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    ~QtSoundPlayer() override;

    bool open(const QString& fileName) override;
    void play() override;
    void stop() override;
    void close() override;
    bool isPlaying() const override;
    bool isOpen() const override;

private:
    class QSoundEffect* m_effect = nullptr;
    bool m_open = false;
    bool m_wasPlaying = false;
};
