#pragma once

#include <QList>
#include <QString>

// Operators and user levels below the forms: finding an operator, checking and storing
// passwords, logging in, and the register rules (first free number, the last row stays).

struct OperatorRecord {
    int UserNo = 0;
    int UserLevelNo = 0;
    QString UserId;
    QString UserName;
    QString UserPass; // stored form: a hash, or a plain value of an older database
};

enum class Lookup { Found, NotFound, DatabaseError };

// The first operator in UserNo order whose ID equals id, blanks around either ignored, letter
// case ignored, a half character of either ignored (IDs need not be unique).
Lookup FindOperatorById(const QString& id, OperatorRecord* out, QString* error = nullptr);
Lookup FindOperatorByNo(int userNo, OperatorRecord* out, QString* error = nullptr);

// The typed password (trimmed) against the stored one. A plain older value that matches is
// replaced by its hash at once; failing to write that hash does not refuse the operator.
bool VerifyOperatorPassword(const OperatorRecord& op, const QString& typed);

// Stores the hash of the trimmed password; an empty password is refused (false).
bool SetOperatorPassword(int userNo, const QString& password, QString* error = nullptr);

enum class LoginOutcome { Accepted, Refused, DatabaseError };

// ID and password of any operator, as logout and exit confirm them; logs "Run" + logTag when
// accepted. With a right column, the operator's level must also have bit value 1 (may open) of
// it: an operator without the right is refused whatever his password. No program-wide value
// changes.
LoginOutcome ConfirmOperator(const QString& id, const QString& password, const QString& logTag,
                             const QString& rightColumn = QString());

// The right value of an operator's level for one right column (0 for a level that is gone).
bool OperatorRight(const OperatorRecord& op, const QString& rightColumn, int* value, QString* error = nullptr);

// The login: on success the current operator is set and "RunLogin" logged; on any failure the
// automatic login is switched off in the settings file. passwordUsable false (an automatic-login
// password that cannot be unsealed) fails like a wrong password.
LoginOutcome LoginOperator(const QString& id, const QString& password, bool passwordUsable = true);

// The first number from 1 missing from an ascending list.
int FirstFreeNumber(const QList<int>& ascending);

// Register rows. Add returns the new number (0 on failure); Delete refuses the last row.
QList<int> OperatorNumbers(QString* error = nullptr);
int AddOperator(QString* error = nullptr);
bool DeleteOperator(int userNo, QString* error = nullptr);
// Writes ID, name and level; a non-empty password is stored hashed, an empty one leaves it.
bool SaveOperator(const OperatorRecord& op, const QString& newPassword, QString* error = nullptr);

QList<int> LevelNumbers(QString* error = nullptr);
int AddLevel(QString* error = nullptr);
bool DeleteLevel(int levelNo, QString* error = nullptr);

// The 43 right columns of SystemUserLevel, in the order of the rights dialog, with their tab.
struct RightColumn {
    const char* column;
    int tab; // 0 File, 1 Database, 2 Report, 3 System
};
const QList<RightColumn>& RightColumns();

struct LevelRecord {
    int UserLevelNo = 0;
    QString UserLevelName;
    QList<int> rights; // RightColumns() order
};
bool ReadLevel(int levelNo, LevelRecord* out, QString* error = nullptr);
bool SaveLevel(const LevelRecord& level, QString* error = nullptr);
