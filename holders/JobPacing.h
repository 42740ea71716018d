#pragma once

// The pauses a bulk controller job makes between its steps (the settle wait, gaps between
// records and retries). The program waits real time, which the controllers rely on; a caller
// that needs no pacing (the loopback tests) gives a pause that only lets events run.

#include <functional>

using JobPause = std::function<void(int ms)>;

// Waits ms milliseconds of real time with events running (the program's own pacing).
JobPause RealJobPause();
