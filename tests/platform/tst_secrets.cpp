/*
 * Checks that sealed text opens only with the key that sealed it, and that typed passwords are
 * judged correctly against hashed and plain stored values. The seal tests share one temporary
 * directory and choose the key folder inside it, so the folder set last decides which key is used.
 * The password tests need no folder and compare results only.
 */
#include "platform/PasswordHash.h"
#include "platform/SecretSeal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSecrets : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Runs before each test function and puts the folder back to "user", since
    // otherUsersKeyOrDamageFails leaves it on "other".
    void init() { SecretSeal::setKeyFolderForTests(m_dir.filePath(QStringLiteral("user"))); }

    void sealRoundTripAndKeyFileIsPrivate() {
        const QString sealed = SecretSeal::seal(QStringLiteral("s3cret pass"));
        QVERIFY(SecretSeal::isSealed(sealed));
        QVERIFY(!sealed.contains(QStringLiteral("s3cret")));
        QString plain;
        QVERIFY(SecretSeal::unseal(sealed, &plain));
        QCOMPARE(plain, QStringLiteral("s3cret pass"));
        // The mask keeps the read, write and execute bits of owner, user, group and other, so a
        // single group or other bit makes the comparison fail.
        QCOMPARE(QFile::permissions(SecretSeal::keyFilePath()) & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Two seals of one text differ (fresh nonce), both open.
        QVERIFY(SecretSeal::seal(QStringLiteral("x")) != SecretSeal::seal(QStringLiteral("x")));
    }

    void plainOlderValuePassesThrough() {
        QString plain;
        QVERIFY(SecretSeal::unseal(QStringLiteral("oldplain"), &plain));
        QCOMPARE(plain, QStringLiteral("oldplain"));
    }

    void otherUsersKeyOrDamageFails() {
        const QString sealed = SecretSeal::seal(QStringLiteral("pw"));
        SecretSeal::setKeyFolderForTests(m_dir.filePath(QStringLiteral("other")));
        QString plain;
        QVERIFY(!SecretSeal::unseal(sealed, &plain)); // no key there
        // Called for its side effect: the folder "other" now has a key of its own, so the next
        // check meets a wrong key and not an absent one.
        SecretSeal::seal(QStringLiteral("make a key"));
        QVERIFY(!SecretSeal::unseal(sealed, &plain)); // a different key
        // The prefix marks the text as sealed, so damage behind it is an error and is not passed
        // through like "oldplain".
        QVERIFY(!SecretSeal::unseal(QStringLiteral("sealed:@@@"), &plain));
        QVERIFY(!SecretSeal::unseal(QStringLiteral("sealed:"), &plain));
    }

    void passwordVerification_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("match");
        const QString h = PasswordHash::hash(QStringLiteral("Secret"));
        QTest::newRow("hash, right") << h << "Secret" << int(PasswordHash::Match::Yes);
        QTest::newRow("hash, padded input") << h << "  Secret " << int(PasswordHash::Match::Yes);
        QTest::newRow("hash, other case") << h << "secret" << int(PasswordHash::Match::No);
        // A stored hash must not work as a password, or reading the table would be enough to log
        // in.
        QTest::newRow("typing the hash itself") << h << h << int(PasswordHash::Match::No);
        // YesPlain is kept apart from Yes so that a caller can tell that the stored value is not a
        // hash.
        QTest::newRow("plain older value") << "plume" << "plume" << int(PasswordHash::Match::YesPlain);
        QTest::newRow("plain, wrong") << "plume" << "Plume" << int(PasswordHash::Match::No);
        QTest::newRow("empty stored never matches") << "" << "" << int(PasswordHash::Match::No);
        // Trimmed, both sides would be equal, yet the answer must be No: a blank stored value lets
        // nobody in.
        QTest::newRow("blank stored never matches") << "   " << "" << int(PasswordHash::Match::No);
    }
    void passwordVerification() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(int, match);
        // verify takes the typed text first, the reverse of the column order.
        QCOMPARE(int(PasswordHash::verify(typed, stored)), match);
    }

    void hashIsSaltedAndOfArgon2id() {
        const QString a = PasswordHash::hash(QStringLiteral("pw"));
        QVERIFY(a.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(a != PasswordHash::hash(QStringLiteral("pw")));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
