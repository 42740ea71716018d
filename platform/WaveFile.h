#pragma once

#include <QString>

// Whether a file can be played as a sound prompt: it exists, can be read and is a RIFF wave
// file. False with a short reason (for the log and the operator's message) otherwise.
bool CheckWaveFile(const QString& path, QString* why = nullptr);
