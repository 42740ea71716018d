#pragma once

#include <QTest>

// The rows of a test run once on each driver: a bool column "mysql", SQLite then MariaDB.
inline void AddDriverRows() {
    QTest::addColumn<bool>("mysql");
    QTest::newRow("SQLite") << false;
    QTest::newRow("MariaDB") << true;
}
