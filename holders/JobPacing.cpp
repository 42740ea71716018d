/*
 * Wraps Delay as the pause that paces real jobs.
 */
#include "holders/JobPacing.h"

#include "common/SysLib.h"

JobPause RealJobPause() {
    return [](int ms) { Delay(ms); };
}
