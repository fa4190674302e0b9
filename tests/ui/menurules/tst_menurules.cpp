/*
 * Checks the rules behind the menus, the tray icon, the window scale, the repeated-press gesture
 * and the customer-service address as plain calculations, without building a window. Each _data
 * function fills a table, and the test function of the same name runs once per row and compares
 * the rule's answer with the expected columns. The gesture rows are whole series of presses,
 * because its answer depends on the presses before. The last test differs: it puts files at the
 * settings path and reads the options back from them.
 */
#include "ui/menurules.h"

#include "foundation/settings.h"
#include "tests/support/filekinds.h"

#include <QtTest>

using menurules::TrayStep;

// Test columns are stored in QVariant, which takes an enum like this one only once it is declared
// as a metatype.
Q_DECLARE_METATYPE(TrayStep)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestMenuRules : public QObject
{
    Q_OBJECT
private slots:
    void menuPosition_data();
    void menuPosition();
    void trayStep_data();
    void trayStep();
    void windowScale_data();
    void windowScale();
    void gesture_data();
    void gesture();
    void serviceUrl_data();
    void serviceUrl();
    void serviceSettings();
};

void TestMenuRules::menuPosition_data()
{
    QTest::addColumn<QSize>("button");
    QTest::addColumn<QSize>("menu");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QPoint>("pos");
    // Half the button's width less half the menu's centres the menu under the button: 15 - 100 =
    // -85. The top is the button's height plus a gap of 12, so 30 + 12 = 42. Only the gap is
    // multiplied by the scale; both sizes are used as given.
    QTest::newRow("scale 1") << QSize(30, 30) << QSize(200, 180) << 1.0f << QPoint(15 - 100, 42);
    QTest::newRow("odd halves round down each") << QSize(31, 29) << QSize(201, 100) << 1.0f << QPoint(15 - 100, 41);
    QTest::newRow("2560: 12 x 1.333 = 16") << QSize(40, 40) << QSize(260, 240) << 2560 / 1920.0f << QPoint(-110, 56);
    QTest::newRow("4K") << QSize(60, 60) << QSize(400, 300) << 2.0f << QPoint(-170, 84);
}

void TestMenuRules::menuPosition()
{
    QFETCH(QSize, button);
    QFETCH(QSize, menu);
    QFETCH(float, scale);
    QFETCH(QPoint, pos);
    QCOMPARE(menurules::menuPosition(button, menu, scale), pos);
}

void TestMenuRules::trayStep_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<TrayStep>("step");
    // A single click toggles the window. A double click can only bring it back, and the other
    // reasons do nothing even when the window is hidden.
    QTest::newRow("click, shown") << QSystemTrayIcon::Trigger << false << TrayStep::Hide;
    QTest::newRow("click, hidden") << QSystemTrayIcon::Trigger << true << TrayStep::ShowNormal;
    QTest::newRow("double click, shown") << QSystemTrayIcon::DoubleClick << false << TrayStep::Nothing;
    QTest::newRow("double click, hidden") << QSystemTrayIcon::DoubleClick << true << TrayStep::ShowNormal;
    QTest::newRow("context, shown") << QSystemTrayIcon::Context << false << TrayStep::Nothing;
    QTest::newRow("context, hidden") << QSystemTrayIcon::Context << true << TrayStep::Nothing;
    QTest::newRow("middle, hidden") << QSystemTrayIcon::MiddleClick << true << TrayStep::Nothing;
    QTest::newRow("unknown, hidden") << QSystemTrayIcon::Unknown << true << TrayStep::Nothing;
}

void TestMenuRules::trayStep()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, hidden);
    QFETCH(TrayStep, step);
    QCOMPARE(menurules::trayStep(reason, hidden), step);
}

void TestMenuRules::windowScale_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<float>("scale");
    QTest::addColumn<bool>("resize");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("panelOffset");
    // The larger side over 1920 would give 0.5 here, yet the scale stays 1 and nothing is resized.
    QTest::newRow("960 x 600") << QSize(960, 600) << 1.0f << false << QSize(950, 574) << 350;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 1.0f << true << QSize(950, 574) << 350;
    // Products are cut, not rounded: 950 x 1.333 = 1266.67 becomes 1266, 574 becomes 765 and the
    // offset 350 becomes 466.
    QTest::newRow("2560 x 1440") << QSize(2560, 1440) << 2560 / 1920.0f << true << QSize(1266, 765) << 466;
    QTest::newRow("3840 x 2160") << QSize(3840, 2160) << 2.0f << true << QSize(1900, 1148) << 700;
    QTest::newRow("portrait 1080 x 1920") << QSize(1080, 1920) << 1.0f << true << QSize(950, 574) << 350;
    // The larger side alone would give 2.667 and a window 1530 pixels high.
    QTest::newRow("5120 x 1440: the height caps")
        << QSize(5120, 1440) << 1440 / 574.0f << true << QSize(2383, 1440) << 878;
    // A scale below 1 is possible: 1280 / 1920 = 0.667 shrinks the window to 633 x 382, which fits
    // the height of 480 that the full 574 would exceed.
    QTest::newRow("1280 x 480") << QSize(1280, 480) << 1280 / 1920.0f << true << QSize(633, 382) << 233;
}

void TestMenuRules::windowScale()
{
    QFETCH(QSize, screen);
    QFETCH(float, scale);
    QFETCH(bool, resize);
    QFETCH(QSize, size);
    QFETCH(int, panelOffset);
    const menurules::WindowScale s = menurules::windowScale(screen);
    // QCOMPARE compares floats with a relative tolerance, so the last bit of the division does not
    // matter.
    QCOMPARE(s.scale, scale);
    QCOMPARE(s.resize, resize);
    QCOMPARE(s.size, size);
    QCOMPARE(s.panelOffset, panelOffset);
    // The maximum allows for screens smaller than 950 x 574, where an unscaled window may be
    // larger than the screen.
    QVERIFY(s.size.width() <= std::max(screen.width(), 950));
    QVERIFY(s.size.height() <= std::max(screen.height(), 574));
    // Fonts follow the same scale: 22 pixels become 29 at 2560 x 1440.
    if (screen == QSize(2560, 1440))
        QCOMPARE(static_cast<int>(22 * s.scale), 29);
}

void TestMenuRules::gesture_data()
{
    // Press times in ms; the presses after which the folder opens (1-based).
    QTest::addColumn<QVector<uint32_t>>("times");
    QTest::addColumn<QVector<int>>("opens");
    QVector<uint32_t> ten;
    // Gaps of 499 ms are just short enough to count as one series, and the very first press counts
    // too.
    for (uint32_t i = 0; i < 10; ++i)
        ten << 1000 + i * 499;
    QTest::newRow("ten quick presses after start-up") << ten << QVector<int>{10};
    QVector<uint32_t> nine = ten.mid(0, 9);
    QTest::newRow("nine are not enough") << nine << QVector<int>{};
    QVector<uint32_t> slow = ten;
    // The sixth press comes exactly 500 ms after the fifth, which already breaks the series; the
    // five presses from there on are too few.
    slow[5] = slow[4] + 500;
    for (int i = 6; i < 10; ++i)
        slow[i] = slow[i - 1] + 100;
    QTest::newRow("a pause of 500 ms resets") << slow << QVector<int>{};
    QVector<uint32_t> later;
    for (uint32_t i = 0; i < 11; ++i)
        later << 5000 + i * 100;
    // The first series ends at 1000 + 9 * 499 = 5491 and the next starts at 5000. As an unsigned
    // difference that is over four billion ms, so it acts as a pause. The press that ends a pause
    // only resets the count; ten more are needed, which makes the 21st press the one that opens.
    QVector<uint32_t> twoSeries = ten;
    twoSeries << later;
    QTest::newRow("a later series needs eleven") << twoSeries << QVector<int>{10, 21};
    QVector<uint32_t> wrap;
    // The third press is 56 ms before the 32-bit counter wraps and the fourth is at 44. The
    // unsigned difference is still 100, so the series goes on.
    for (uint32_t i = 0; i < 10; ++i)
        wrap << 0xFFFFFF00u + i * 100;
    QTest::newRow("tick count wrapping") << wrap << QVector<int>{10};
    QVector<uint32_t> twenty;
    for (uint32_t i = 0; i < 21; ++i)
        twenty << 100 + i * 10;
    // Opening sets the count back to zero, so presses 11 to 20 form a second series and the 21st
    // opens nothing.
    QTest::newRow("keeps pressing: again after ten more") << twenty << QVector<int>{10, 20};
}

void TestMenuRules::gesture()
{
    QFETCH(QVector<uint32_t>, times);
    QFETCH(QVector<int>, opens);
    // A new gesture object for each row keeps presses of one row out of the next.
    menurules::PressGesture g;
    QVector<int> seen;
    for (int i = 0; i < times.size(); ++i) {
        if (g.press(times[i]))
            seen << i + 1;
    }
    QCOMPARE(seen, opens);
}

void TestMenuRules::serviceUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    // The accepted form of a key is 32 lower-case hexadecimal digits; the rows below depart from
    // it in one way each.
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("host and key") << "help.example.com" << key << "https://help.example.com/client?k=" + key + "&wp=1";
    QTest::newRow("with a port") << "help.example.com:8443" << key
                                 << "https://help.example.com:8443/client?k=" + key + "&wp=1";
    QTest::newRow("not set") << ""
                             << ""
                             << "";
    QTest::newRow("no key") << "help.example.com"
                            << ""
                            << "";
    QTest::newRow("upper-case key") << "help.example.com" << key.toUpper() << "";
    QTest::newRow("short key") << "help.example.com" << key.left(31) << "";
    // 30 digits plus two characters make the right length, so only the check of the characters can
    // refuse this key.
    QTest::newRow("key with a query") << "help.example.com" << key.left(30) + "&x"
                                      << "";
    // A scheme, a path, a user part or a space would change what the finished URL means, so such a
    // host yields an empty URL instead of a repaired one.
    QTest::newRow("scheme in host") << "https://help.example.com" << key << "";
    QTest::newRow("path in host") << "help.example.com/evil" << key << "";
    QTest::newRow("user in host") << "user@help.example.com" << key << "";
    QTest::newRow("space in host") << "help example.com" << key << "";
}

void TestMenuRules::serviceUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, key);
    QFETCH(QString, url);
    const QUrl got = menurules::serviceUrl(host, key);
    QCOMPARE(got.toString(), url);
    if (!url.isEmpty())
        QCOMPARE(got.scheme(), QStringLiteral("https"));
}

// The customer-service page's settings are read as every option is: a FIFO at the settings file's
// name is never opened (it held the help menu), a file of this user's is read.
void TestMenuRules::serviceSettings()
{
    const QString path = settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a reader
    // has to look at the kind of file first.
    QVERIFY(makeFileKind(path, FileKind::Fifo, QByteArray()));
    // Both start as "?" so that an empty result proves that the reads ran and returned nothing.
    QString host = QStringLiteral("?"), key = QStringLiteral("?");
    QVERIFY2(leavesFifoUnopened(path,
                                [&] {
                                    host = menurules::readServiceHost();
                                    key = menurules::readServiceKey();
                                }),
             "a read opened the FIFO");
    QCOMPARE(host, QString());
    QCOMPARE(key, QString());
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // A regular file takes the FIFO's place, so the same two reads must now find their values in
    // the [url] section.
    QVERIFY(makeFileKind(path, FileKind::Regular,
                         "[url]\nservice_host=help.example\nservice_key=" + hex.toLatin1() + "\n"));
    QCOMPARE(menurules::readServiceHost(), QStringLiteral("help.example"));
    QCOMPARE(menurules::readServiceKey(), hex);
    QVERIFY(QFile::remove(path));
}

// No application object is created, so the rules tested here have to work without one.
QTEST_APPLESS_MAIN(TestMenuRules)
#include "tst_menurules.moc"
