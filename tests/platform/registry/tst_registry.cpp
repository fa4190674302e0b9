/*
 * Checks the registry functions, which keep values in an INI-like text file, the user's hive.
 * Reading cases put raw text in that file and look a value up by key and name; writing cases
 * change it through writeValue and read the result back. The file on disk is the state the cases
 * share, so init removes it before each of them. A lookup that finds nothing yields the caller's
 * fallback, which the tests set to "absent" to tell it from an empty value.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\VirtualMonitor");
const QString kValue = QStringLiteral("Quorix Virtual Monitor Assistant4");

// Replaces the whole hive, making its folder first. A failed QVERIFY in here returns from this
// helper alone; the calling test carries on, though it is marked as failed.
void writeHive(const QByteArray &text)
{
    const QString path = platform::registry::userHivePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
}  // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row too, so a row without hive text really meets a
    // missing file.
    void init() { QFile::remove(platform::registry::userHivePath()); }

    void hiveInTheUsersConfigFolder()
    {
        // The path follows XDG_CONFIG_HOME, so the tests need that variable to point at a folder
        // whose hive may be deleted.
        QCOMPARE(platform::registry::userHivePath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/registry/HKEY_CURRENT_USER.ini"));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("hive");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QByteArray plain = "[Software\\VirtualMonitor]\nQuorix Virtual Monitor Assistant4=20201102\n";
        QTest::newRow("as written") << plain << kKey << kValue << "20201102";
        QTest::newRow("key and name in any case")
            << plain << QStringLiteral("hkey_current_user\\SOFTWARE\\virtualmonitor")
            << QStringLiteral("quorix virtual monitor assistant4") << "20201102";
        // Slashes count as backslashes, HKCU as HKEY_CURRENT_USER, and blanks and the carriage
        // return around name and value are dropped: " = 7 \r\n" reads as "7".
        QTest::newRow("HKCU and slashes")
            << QByteArray("[Software/VirtualMonitor]\n  Quorix Virtual Monitor Assistant4 = 7 \r\n")
            << QStringLiteral("HKCU/Software/VirtualMonitor") << kValue << "7";
        QTest::newRow("another hive") << plain << QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\VirtualMonitor")
                                      << kValue << "absent";
        // The name exists under Software\Other and the wanted key exists without it; the two must
        // not be combined into a hit.
        QTest::newRow("value of another key")
            << QByteArray("[Software\\Other]\nQuorix Virtual Monitor Assistant4=1\n[Software\\VirtualMonitor]\nx=2\n")
            << kKey << kValue << "absent";
        QTest::newRow("a parent key is not the key")
            << QByteArray("[Software]\nQuorix Virtual Monitor Assistant4=1\n") << kKey << kValue << "absent";
        // The commented 9 and 8 must be passed over, and the line without an equals sign must not
        // end the section, so the answer is 20201101.
        QTest::newRow("comments and junk lines")
            << QByteArray("; note\n# Quorix Virtual Monitor Assistant4=9\n[Software\\VirtualMonitor]\n"
                          "garbage without equals\n; Quorix Virtual Monitor Assistant4=8\n"
                          "Quorix Virtual Monitor Assistant4=20201101\n")
            << kKey << kValue << "20201101";
        // A value that is present but empty gives an empty string, not the fallback.
        QTest::newRow("empty value") << QByteArray("[Software\\VirtualMonitor]\nQuorix Virtual Monitor Assistant4=\n")
                                     << kKey << kValue << "";
        QTest::newRow("no file") << QByteArray() << kKey << kValue << "absent";
        // The length is given because the text starts with a zero byte: without it QByteArray
        // would stop there, be empty, and no hive would be written.
        QTest::newRow("binary noise") << QByteArray("\x00\xff[\x01]\n=\n[", 9) << kKey << kValue << "absent";
    }
    void read()
    {
        QFETCH(QByteArray, hive);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        if (!hive.isEmpty())
            writeHive(hive);
        QCOMPARE(platform::registry::readValue(key, name, QStringLiteral("absent")), expected);
    }

    void writeKeepsEverythingElse()
    {
        // The section is spelt in lower case, unlike kKey, and stands between two others. The
        // first write below replaces a value in it, the second adds one.
        writeHive("; kept\n[Software\\Other]\na=1\n\n[software\\virtualmonitor]\n"
                  "Quorix Virtual Monitor Assistant4=20190101\nb=2\n\n[Last]\nc=3\n");
        QVERIFY(platform::registry::writeValue(kKey, kValue, QStringLiteral("20201215")));
        QVERIFY(platform::registry::writeValue(kKey, QStringLiteral("new"), QStringLiteral("4")));
        QCOMPARE(platform::registry::readValue(kKey, kValue), QStringLiteral("20201215"));
        QCOMPARE(platform::registry::readValue(kKey, QStringLiteral("b")), QStringLiteral("2"));
        QCOMPARE(platform::registry::readValue(kKey, QStringLiteral("new")), QStringLiteral("4"));
        QCOMPARE(platform::registry::readValue(QStringLiteral("HKCU\\Software\\Other"), QStringLiteral("a")),
                 QStringLiteral("1"));
        QCOMPARE(platform::registry::readValue(QStringLiteral("HKCU\\Last"), QStringLiteral("c")), QStringLiteral("3"));
        // The added value belongs to its own section; a line simply appended to the end of the
        // file would turn up under Last.
        QCOMPARE(platform::registry::readValue(QStringLiteral("HKCU\\Last"), QStringLiteral("new")), QString());
    }

    void writeCreatesTheHive()
    {
        QVERIFY(platform::registry::writeValue(kKey, kValue, QStringLiteral("20201102")));
        QCOMPARE(platform::registry::readValue(kKey, kValue), QStringLiteral("20201102"));
        // Writing is refused outside the current user's hive.
        QVERIFY(!platform::registry::writeValue(QStringLiteral("HKLM\\Software"), kValue, QStringLiteral("1")));
        // An equals sign in the name is refused, since the line "a=b=1" could be read back as a
        // value named "a".
        QVERIFY(!platform::registry::writeValue(kKey, QStringLiteral("a=b"), QStringLiteral("1")));
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
