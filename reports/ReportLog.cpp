/*
 * Defines the lcReports logging category that the report code writes warnings to.
 */
#include "reports/ReportLog.h"

Q_LOGGING_CATEGORY(lcReports, "orvale.reports")
