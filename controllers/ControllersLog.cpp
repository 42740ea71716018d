/*
 * Defines the log category for the bulk dialog and transfers.
 */
#include "controllers/ControllersLog.h"

Q_LOGGING_CATEGORY(lcControllers, "orvale.controllers")
