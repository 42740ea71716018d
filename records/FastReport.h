#pragma once

// The report host lives with the report layer so that every subsystem can print through it.
#include "reports/FastReport.h"
