#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

// The build's program folder: ORVALE_PROGRAM_DIR as ctest sets it, or, for a test run by hand,
// program/ of the build tree the test executable lies in (tests/bin/). Once found it is put into
// the environment, so that a test's own reads of the variable see it too.
inline QString TestProgramDir() {
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../program")).toUtf8());
    return qEnvironmentVariable("ORVALE_PROGRAM_DIR");
}
