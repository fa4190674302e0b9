/*
 * Checks the helpers from which the dialogs derive their scale, pixel fonts and screen widths. The
 * calculations are tested on plain sizes and fonts, with rows from the matching _data functions;
 * after that come a real label and a faked monitor layout. A faked layout outlives the function
 * that sets it, so cleanup has to drop it between tests.
 */
#include "ui/dialogmetrics.h"

#include "platform/screen.h"

#include <QLabel>
#include <QtTest>

class TestDialogMetrics : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void scaleForLargerSide_data();
    void scaleForLargerSide();
    void pixelFont_data();
    void pixelFont();
    void setPixelFontKeepsTheRestOfTheFont();
    void screenGettersFollowThePlatform();
};

// Qt Test calls this after each test function and each data row, also after a failed one, so a
// faked layout does not reach the next test.
void TestDialogMetrics::cleanup()
{
    platform::clearFakeMonitorLayout();
}

void TestDialogMetrics::scaleForLargerSide_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<float>("scale");
    // What the dialogs make of it: a 22-pixel font, a 660-pixel width.
    QTest::addColumn<int>("font22");
    QTest::addColumn<int>("width660");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0f << 22 << 660;
    QTest::newRow("2560x1440") << QSize(2560, 1440) << 1.3333334f << 29 << 880;
    QTest::newRow("3840x2160") << QSize(3840, 2160) << 2.0f << 44 << 1320;
    // 1366 / 1920 = 0.71145833. 22 times that is 15.65 and 660 times it is 469.56, so rounding
    // instead of truncating would give 16 and 470 and fail this row.
    QTest::newRow("1366x768") << QSize(1366, 768) << 0.71145833f << 15 << 469;
    QTest::newRow("portrait 1080x1920") << QSize(1080, 1920) << 1.0f << 22 << 660;
    QTest::newRow("portrait 1440x2560") << QSize(1440, 2560) << 1.3333334f << 29 << 880;
    // The larger side decides: up to 960 the scale stays 1, while one pixel more gives 961 / 1920
    // = 0.5005 and halves the fonts.
    QTest::newRow("960 is not scaled") << QSize(960, 540) << 1.0f << 22 << 660;
    QTest::newRow("961 is") << QSize(961, 540) << 0.50052083f << 11 << 330;
    QTest::newRow("800x600 keeps") << QSize(800, 600) << 1.0f << 22 << 660;
    QTest::newRow("empty keeps") << QSize(0, 0) << 1.0f << 22 << 660;
    QTest::newRow("invalid keeps") << QSize() << 1.0f << 22 << 660;
}

void TestDialogMetrics::scaleForLargerSide()
{
    QFETCH(QSize, screen);
    QFETCH(float, scale);
    QFETCH(int, font22);
    QFETCH(int, width660);
    const float got = dialogmetrics::scaleForLargerSide(screen);
    QCOMPARE(got, scale);
    // The dialogs multiply in single precision and truncate.
    QCOMPARE(int(got * 22), font22);
    QCOMPARE(int(660 * got), width660);
}

void TestDialogMetrics::pixelFont_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("expectedPixels");
    QTest::newRow("normal 18") << 18 << int(QFont::Normal) << 18;
    QTest::newRow("bold 25") << 25 << int(QFont::Bold) << 25;
    QTest::newRow("1 stays") << 1 << int(QFont::Normal) << 1;
    QTest::newRow("0 becomes 1") << 0 << int(QFont::Normal) << 1;
    QTest::newRow("negative becomes 1") << -7 << int(QFont::Bold) << 1;
}

void TestDialogMetrics::pixelFont()
{
    QFETCH(int, pixels);
    QFETCH(int, weight);
    QFETCH(int, expectedPixels);
    // The base is light, italic and sized in points, so the checks can tell what is replaced (size
    // and weight) from what has to carry over (family and italic).
    QFont base(QStringLiteral("Sans"), 11, QFont::Light, true);
    const QFont font = dialogmetrics::pixelFont(base, pixels, weight);
    QCOMPARE(font.pixelSize(), expectedPixels);
    QCOMPARE(font.weight(), weight);
    QCOMPARE(font.family(), base.family());
    QVERIFY(font.italic());
}

void TestDialogMetrics::setPixelFontKeepsTheRestOfTheFont()
{
    QLabel label;
    QFont base = label.font();
    base.setFamily(QStringLiteral("Serif"));
    base.setUnderline(true);
    label.setFont(base);

    dialogmetrics::setPixelFont(&label, 24);
    QCOMPARE(label.font().pixelSize(), 24);
    QCOMPARE(label.font().weight(), int(QFont::Normal));
    QCOMPARE(label.font().family(), base.family());
    QVERIFY(label.font().underline());

    // The call above left the weight out and got Normal. Here the weight is explicit and a size of
    // 0 is raised to 1, since QFont accepts only pixel sizes above zero.
    dialogmetrics::setPixelFont(&label, 0, QFont::Bold);
    QCOMPARE(label.font().pixelSize(), 1);
    QCOMPARE(label.font().weight(), int(QFont::Bold));
}

void TestDialogMetrics::screenGettersFollowThePlatform()
{
    // The primary monitor is second in the list and away from the origin, so a getter that took
    // the first entry would return 1280 instead of 2560.
    platform::setFakeMonitorLayout({{QStringLiteral("LEFT"), QRect(0, 0, 1280, 1024), false},
                                    {QStringLiteral("MAIN"), QRect(1280, 0, 2560, 1440), true}});
    QCOMPARE(dialogmetrics::primaryScreenSize(), QSize(2560, 1440));
    QCOMPARE(dialogmetrics::primaryScreenWidth(), 2560);
    // The whole desktop is the root window, whatever monitors are reported.
    QCOMPARE(dialogmetrics::desktopWidth(), platform::virtualScreenRect().width());
    QVERIFY(dialogmetrics::desktopWidth() > 0);
}

QTEST_MAIN(TestDialogMetrics)
#include "tst_dialogmetrics.moc"
