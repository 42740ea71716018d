/*
 * Writes single rows into the tables the record tests read, so that a test can set up its data in
 * one line each. The table helpers all go through row(), which uses the connection of frmSysLib,
 * so the program fixture has to be open first. Each returns false on failure, and the tests wrap
 * the calls in QVERIFY to stop there.
 */
#pragma once

#include "support/ProgramFixture.h"

#include "common/Schema.h"
#include "common/SqlDialect.h"

#include <QDate>
#include <QtTest>

// Rows for the record tests: written with every column named and every value bound, through the
// schema's own row writer, dates in the one stored form.
namespace RecordFixture {

inline bool row(const QString& table, const QVariantMap& values) {
    QString error;
    const bool ok = Schema::insertRow(frmSysLib->adoConn, table, values, &error);
    // QVERIFY around a helper shows only the failed call, so the table and the database's reason
    // are printed here.
    if (!ok)
        qWarning("%s: %s", qPrintable(table), qPrintable(error));
    return ok;
}

// The dialect is made anew on each call, so the value suits whichever database the current test
// has opened.
inline QVariant day(const QDate& d) { return SqlDialect(frmSysLib->adoConn).dayValue(d); }

// No1 and No2 are always 0 here; time is stored as the text the caller passes, without a check of
// its form.
inline bool inOut(int controllerID, int code, int cardNo, const QDate& d, const QString& time) {
    return row(QStringLiteral("InOut"), {{QStringLiteral("ControllerID"), controllerID},
                                         {QStringLiteral("InOutTypeNo"), code},
                                         {QStringLiteral("No1"), 0},
                                         {QStringLiteral("No2"), 0},
                                         {QStringLiteral("CardNo"), cardNo},
                                         {QStringLiteral("IODate"), day(d)},
                                         {QStringLiteral("IOTime"), time}});
}

// A controller is known by two keys: the pair mapNo and controllerNo, which
// ControllerTimeZoneGroup uses, and id, which CardGroup and InOut use. Give them different values
// where a test should notice a mix-up.
inline bool controller(int mapNo, int controllerNo, int id, const QString& name) {
    return row(QStringLiteral("ControllerUnit"), {{QStringLiteral("MapNo"), mapNo},
                                                  {QStringLiteral("ControllerNo"), controllerNo},
                                                  {QStringLiteral("ControllerID"), id},
                                                  {QStringLiteral("ControllerName"), name},
                                                  {QStringLiteral("ControllerEnabled"), 1}});
}

inline bool department(int no, const QString& name) {
    return row(QStringLiteral("Department"),
               {{QStringLiteral("DepartmentNo"), no}, {QStringLiteral("DepartmentName"), name}});
}

// The department number is not checked against Department, so a test can write a card whose
// department has no row.
inline bool card(int no, const QString& staff, const QString& holder, int departmentNo, int enabled = 1,
                 const QString& userText = QString()) {
    return row(QStringLiteral("Card"), {{QStringLiteral("CardNo"), no},
                                        {QStringLiteral("Enabled"), enabled},
                                        {QStringLiteral("Staff"), staff},
                                        {QStringLiteral("Holder"), holder},
                                        {QStringLiteral("DepartmentNo"), departmentNo},
                                        {QStringLiteral("UserDefinable1"), userText}});
}

} // namespace RecordFixture
