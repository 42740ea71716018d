/*
 * Defines the logging category that the holder forms write to.
 */
#include "holders/HoldersLog.h"

Q_LOGGING_CATEGORY(lcHolders, "orvale.holders")
