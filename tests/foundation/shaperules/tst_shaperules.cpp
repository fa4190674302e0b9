// The rules of the window shapes: when a window needs one, and which pixels of a picture it holds.

#include "foundation/shaperules.h"

#include <QRandomGenerator>
#include <QtTest>

using platform::sysinfo::Compositor;

// Checks two rules: which compositor states call for a window shape, and which pixels of a picture
// the shape holds. Pictures are typed as text or filled at random, and the resulting region is
// compared with the image pixel by pixel, so the expected answer does not come from the code under
// test. A slot whose name ends in _data fills the table for the slot it is named after, which Qt
// Test then runs once per row. The declaration here lets the enum be stored in such a table and
// fetched back from it.
Q_DECLARE_METATYPE(Compositor)

namespace {

// A picture drawn from text: '#' opaque, '+' alpha 128, '-' alpha 127, 's' a shadow (89),
// '.' transparent.
QImage picture(const QStringList &rows)
{
    // The first row sets the width, so the rows must be equally long: a longer one would write
    // outside the image, a shorter one would leave pixels unset.
    QImage image(rows.value(0).size(), rows.size(), QImage::Format_ARGB32);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x) {
            const QChar c = rows[y][x];
            const int alpha = c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : c == 's' ? 89 : 0;
            image.setPixel(x, y, qRgba(10, 20, 30, alpha));
        }
    }
    return image;
}

// Every pixel in the region exactly when its alpha reaches the bound.
void checkPixels(const QImage &image, const QRegion &region, int minAlpha)
{
    // A failed check returns from this helper alone; the test is marked as failed, but the caller
    // goes on with its next line.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool painted = qAlpha(image.pixel(x, y)) >= minAlpha;
            QVERIFY2(region.contains(QPoint(x, y)) == painted, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
    // The loop looks only inside the image, so this catches a region that reaches beyond it. An
    // empty region has a null bounding rectangle, which QRect::contains() refuses, hence the
    // second condition.
    QVERIFY(image.rect().contains(region.boundingRect()) || region.isEmpty());
}

}  // namespace

class TestShapeRules : public QObject
{
    Q_OBJECT
private slots:
    void needsShape_data();
    void needsShape();
    void paintedRegion_data();
    void paintedRegion();
    void otherFormats_data();
    void otherFormats();
    void randomPictures();
};

void TestShapeRules::needsShape_data()
{
    QTest::addColumn<Compositor>("state");
    QTest::addColumn<bool>("shaped");
    QTest::newRow("no compositing manager") << Compositor::Absent << true;
    QTest::newRow("a compositing manager") << Compositor::Present << false;
    QTest::newRow("the question failed") << Compositor::CheckFailed << true;
    QTest::newRow("no X display") << Compositor::NoDisplay << false;
}

void TestShapeRules::needsShape()
{
    QFETCH(Compositor, state);
    QFETCH(bool, shaped);
    QCOMPARE(shaperules::needsShape(state), shaped);
}

void TestShapeRules::paintedRegion_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("rects");  // rectangles of the region: rows with the same runs joined
    QTest::newRow("panel in its shadow") << QStringList{"ssssss", "s####s", "s####s", "s####s", "ssssss"} << 1;
    // Passes only with a bound of 128: the first row then gives two runs and the last one, 2 + 0 +
    // 1 = 3. With 127 the whole picture would be one rectangle.
    QTest::newRow("alpha at the bound and below") << QStringList{"+-+-", "----", "++++"} << 3;
    QTest::newRow("a hole") << QStringList{"####", "#..#", "####"} << 4;
    // The two full middle rows have the same run and join, so four rows give 1 + 1 + 1 = 3
    // rectangles.
    QTest::newRow("rounded corners") << QStringList{".##.", "####", "####", ".##."} << 3;
    QTest::newRow("nothing painted") << QStringList{"..s", "s-."} << 0;
    QTest::newRow("all painted") << QStringList{"###", "###"} << 1;
    QTest::newRow("one pixel") << QStringList{"#"} << 1;
    QTest::newRow("two panels side by side") << QStringList{"##..##", "##..##", "......", "..##.."} << 3;
}

void TestShapeRules::paintedRegion()
{
    QFETCH(QStringList, rows);
    QFETCH(int, rects);
    const QImage image = picture(rows);
    const QRegion region = shaperules::paintedRegion(image);
    checkPixels(image, region, shaperules::kPaintedAlpha);
    // The pixel check cannot see how the region is cut up; the count shows that equal neighbouring
    // rows were joined.
    QCOMPARE(region.rectCount(), rects);
}

void TestShapeRules::otherFormats_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QRegion>("region");
    // Premultiplying changes the colours and keeps the alpha, so the shadow at 89 stays out and
    // the two right columns stay in.
    QImage premultiplied = picture({"ss##", "ss##"}).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("premultiplied") << premultiplied << QRegion(2, 0, 2, 2);
    QTest::newRow("8-bit alpha") << picture({"#.", ".#"}).convertToFormat(QImage::Format_RGBA8888)
                                 << (QRegion(0, 0, 1, 1) + QRegion(1, 1, 1, 1));
    QImage opaque(5, 3, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    QTest::newRow("no alpha: all of it") << opaque << QRegion(0, 0, 5, 3);
    QTest::newRow("null picture") << QImage() << QRegion();
}

void TestShapeRules::otherFormats()
{
    QFETCH(QImage, image);
    QFETCH(QRegion, region);
    // The symmetric difference is empty exactly when both regions hold the same pixels, however
    // each is divided into rectangles.
    QVERIFY((shaperules::paintedRegion(image) ^ region).isEmpty());
}

// Pictures of random alpha, including runs that change from row to row, at several bounds.
void TestShapeRules::randomPictures()
{
    // The fixed seed repeats the same pictures in each run, so a failure can be reproduced.
    QRandomGenerator random(35);
    for (int round = 0; round < 40; ++round) {
        QImage image(1 + random.bounded(40), 1 + random.bounded(30), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            // About half the pixels are fully opaque and the rest take a value from 0 to 255,
            // which gives runs of varied length at high bounds too.
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(0, 0, 0, random.bounded(2) ? 255 : random.bounded(256)));
        }
        // The range is 1 to 255; a bound of 0 would take in fully transparent pixels as well.
        const int minAlpha = 1 + random.bounded(255);
        checkPixels(image, shaperules::paintedRegion(image, minAlpha), minAlpha);
    }
}

QTEST_APPLESS_MAIN(TestShapeRules)
#include "tst_shaperules.moc"
