/*
 * Checks the rules that turn monitors, frames and pointer shapes into the picture to send: which
 * monitors a mode selects, where they land, how a frame is rotated, scaled or cropped, and how the
 * pointer is painted on top. Most tests come in pairs: a slot ending in _data fills a table, and
 * the slot of the same name runs once per row and fetches the columns by name. The pixel tests
 * work on plain memory buffers. They prefill the destination with a marker value, call one
 * function and then compare pixel by pixel, so a pixel that was wrongly written or wrongly skipped
 * shows up.
 */
#include "mirror/video/capturerules.h"

#include "platform/capture.h"

#include <QtTest>

#include <cstring>
#include <vector>

using namespace capturerules;
using platform::MonitorInfo;
// Qt Test stores table columns by meta-type, so these containers need a declaration below before
// addColumn and QFETCH can carry them.
typedef QVector<MonitorInfo> Layout;
typedef QVector<QRect> Rects;
typedef std::vector<uint32_t> Pixels;
Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(Rects)

namespace {
// Every monitor gets the same name, so unless a test renames one, a selection can depend only on
// list order and the primary flag.
MonitorInfo mon(QRect r, bool primary = false)
{
    MonitorInfo m;
    m.name = QStringLiteral("out");
    m.rect = r;
    m.primary = primary;
    return m;
}

// A picture whose every pixel names its own place: (row << 16) | column.
Pixels numbered(int w, int h, int pitch)
{
    // The pitch counts pixels here, not bytes. Columns from w up to the pitch keep 0xDEADBEEF, so
    // a copy that reads row padding brings in a value no real pixel has.
    Pixels p(size_t(pitch) * size_t(h), 0xDEADBEEF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * pitch + x] = uint32_t(y << 16 | x);
    return p;
}

// Builds a shape of one colour with tightly packed rows, so the pitch in bytes is exactly w * 4.
// Tests that need single pixels to differ overwrite them at byte offset row * pitch + column * 4.
PointerShape colorShape(int w, int h, uint32_t argb)
{
    PointerShape s;
    s.type = kPointerColor;
    s.width = w;
    s.height = h;
    s.pitch = w * 4;
    s.bytes.resize(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
        std::memcpy(s.bytes.data() + size_t(i) * 4, &argb, 4);
    return s;
}
}  // namespace

class TestCaptureRules : public QObject
{
    Q_OBJECT
private slots:
    void outputs_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Rects>("expected");
        const QRect a(0, 0, 1920, 1080), b(1920, 0, 1280, 1024), c(-800, 0, 800, 600);
        // The primary monitor stands in the middle on purpose: mode 1 must find it by its flag,
        // and mode 2 must return b, the first entry without the flag.
        const Layout three{mon(b), mon(a, true), mon(c)};
        QTest::newRow("primary") << three << 1 << Rects{a};
        QTest::newRow("first non-primary") << three << 2 << Rects{b};
        QTest::newRow("all, in layout order") << three << 3 << Rects{b, a, c};
        QTest::newRow("unknown mode") << three << 4 << Rects{};
        QTest::newRow("mode 0") << three << 0 << Rects{};
        QTest::newRow("one monitor, mode 2") << Layout{mon(a, true)} << 2 << Rects{};
        // With no flag set, the first monitor counts as the primary one, so mode 1 gives a and
        // mode 2 gives the next entry, b.
        QTest::newRow("no primary flag, mode 1") << Layout{mon(a), mon(b)} << 1 << Rects{a};
        QTest::newRow("no primary flag, mode 2") << Layout{mon(a), mon(b)} << 2 << Rects{b};
        QTest::newRow("empty layout") << Layout{} << 1 << Rects{};
        // As a server without a primary flag lists a declared monitor: before the real one.
        MonitorInfo vm = mon(b);
        // This monitor has the same rectangle as b and no flag, so the name is all that sets it
        // apart. It makes mode 1 pass over the first entry and take a, where an ordinary monitor
        // in first place would have been chosen.
        vm.name = QStringLiteral("FWXVMON");
        QTest::newRow("virtual monitor listed first, mode 1") << Layout{vm, mon(a)} << 1 << Rects{a};
        QTest::newRow("virtual monitor listed first, mode 2") << Layout{vm, mon(a)} << 2 << Rects{b};
        // An explicit primary flag outweighs the name: the virtual monitor is chosen although an
        // ordinary one is listed before it.
        QTest::newRow("virtual monitor flagged primary") << Layout{
            mon(a), [&] {
                MonitorInfo m = vm;
                m.primary = true;
                return m;
            }()} << 1 << Rects{b};
        // With nothing else to fall back on, mode 1 returns the virtual monitor rather than an
        // empty list.
        QTest::newRow("only the virtual monitor") << Layout{vm} << 1 << Rects{b};
    }
    void outputs()
    {
        QFETCH(Layout, layout);
        QFETCH(int, mode);
        QFETCH(Rects, expected);
        QCOMPARE(selectOutputs(layout, mode), expected);
    }

    void unionAndComposition_data()
    {
        QTest::addColumn<Rects>("rects");
        QTest::addColumn<QRect>("u");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("direct");
        // No rectangles give a null union, and that still counts as fitting the target.
        QTest::newRow("none") << Rects{} << QRect() << QSize(1920, 1080) << true;
        QTest::newRow("primary at origin")
            << Rects{QRect(0, 0, 1920, 1080)} << QRect(0, 0, 1920, 1080) << QSize(1920, 1080) << true;
        // Fitting is judged by the far edges in desktop coordinates, not by size. The right edge
        // here is 1920 + 1280 = 3200, beyond the target width of 1280, so the answer is false
        // although the sizes are equal.
        QTest::newRow("second right of primary")
            << Rects{QRect(1920, 0, 1280, 1024)} << QRect(1920, 0, 1280, 1024) << QSize(1280, 1024) << false;
        // A negative origin does not rule out a fit: the right edge is -800 + 800 = 0, well within
        // 800.
        QTest::newRow("left of primary (negative)")
            << Rects{QRect(-800, 0, 800, 600)} << QRect(-800, 0, 800, 600) << QSize(800, 600) << true;
        // The union spans the gaps as well: the right edge is 100 + 20 = 120 and the bottom is 10
        // + 60 = 70.
        QTest::newRow("two side by side")
            << Rects{QRect(0, 0, 100, 50), QRect(100, 10, 20, 60)} << QRect(0, 0, 120, 70) << QSize(120, 70) << true;
        QTest::newRow("target one pixel short")
            << Rects{QRect(0, 0, 100, 50)} << QRect(0, 0, 100, 50) << QSize(99, 50) << false;
        // A null rectangle must not pull the union towards the origin. The far edges are 5 + 10 =
        // 15, which just fits a 15 x 15 target.
        QTest::newRow("empty ignored") << Rects{QRect(), QRect(5, 5, 10, 10)} << QRect(5, 5, 10, 10) << QSize(15, 15)
                                       << true;
    }
    void unionAndComposition()
    {
        QFETCH(Rects, rects);
        QFETCH(QRect, u);
        QFETCH(QSize, target);
        QFETCH(bool, direct);
        QCOMPARE(unionRect(rects), u);
        QCOMPARE(composeInTarget(u, target.width(), target.height()), direct);
    }

    // A 3 x 2 picture (as the desktop sees it) stored the way a rotated monitor scans it.
    void rotation_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("srcW");
        QTest::addColumn<int>("srcH");
        QTest::addColumn<QVector<uint>>("expected");  // 3 x 2, rows top-down
        // Gives the value that numbered() stores at a source row and column. For a destination
        // pixel (x, y), the 90 row expects source row 2 - x, column y, the 180 row expects row 1 -
        // y, column 2 - x, and the 270 row expects row x, column 1 - y.
        auto at = [](int row, int col) { return uint(row << 16 | col); };
        QTest::newRow("identity") << int(kRotationIdentity) << 3 << 2
                                  << QVector<uint>{at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(1, 2)};
        // Source is 2 wide and 3 high for the quarter turns.
        QTest::newRow("90") << int(kRotation90) << 2 << 3
                            << QVector<uint>{at(2, 0), at(1, 0), at(0, 0), at(2, 1), at(1, 1), at(0, 1)};
        QTest::newRow("180") << int(kRotation180) << 3 << 2
                             << QVector<uint>{at(1, 2), at(1, 1), at(1, 0), at(0, 2), at(0, 1), at(0, 0)};
        QTest::newRow("270") << int(kRotation270) << 2 << 3
                             << QVector<uint>{at(0, 1), at(1, 1), at(2, 1), at(0, 0), at(1, 0), at(2, 0)};
    }
    void rotation()
    {
        QFETCH(int, rotation);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(QVector<uint>, expected);
        const int pitch = srcW + 5;  // padded rows must not leak into the picture
        const Pixels src = numbered(srcW, srcH, pitch);
        Pixels dst(3 * 2, 0);
        // The 3 x 2 size passed after the rotation is the picture as the desktop sees it, even for
        // quarter turns, where the source buffer is 2 wide and 3 high. Swapping the two sizes
        // would read the wrong source pixels.
        copyRotated(src.data(), pitch, rotation, 3, 2, dst.data(), 3, 2, 0, 0);
        QCOMPARE(QVector<uint>(dst.begin(), dst.end()), expected);
    }

    // Rotation 0 is not taken as identity: like 5 and -1 it must leave the destination untouched,
    // so the filler 7 has to survive everywhere.
    void rotationUnknownCopiesNothing()
    {
        const Pixels src = numbered(4, 4, 4);
        for (int rotation : {0, 5, -1}) {
            Pixels dst(16, 7);
            copyRotated(src.data(), 4, rotation, 4, 4, dst.data(), 4, 4, 0, 0);
            QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint32_t v) { return v == 7; }));
        }
    }

    // Placed partly outside the destination, only the overlap is written (the sanitizers
    // catch any write past the buffer).
    void rotationClipsAtEdges_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QPoint>("at");
        for (int r : {1, 2, 3, 4}) {
            QTest::addRow("r%d left-top", r) << r << QPoint(-3, -2);
            QTest::addRow("r%d right-bottom", r) << r << QPoint(6, 5);
            // At x = 20 the picture lies wholly to the right of the 8-pixel-wide destination, so
            // no pixel may change.
            QTest::addRow("r%d outside", r) << r << QPoint(20, 0);
        }
    }
    void rotationClipsAtEdges()
    {
        QFETCH(int, rotation);
        QFETCH(QPoint, at);
        const Pixels src = numbered(5, 5, 5);
        // Source values go no higher than 4 << 16 | 4, so none can equal the 0xFFFFFFFF filler,
        // and a pixel that differs from it was surely written.
        Pixels dst(8 * 7, 0xFFFFFFFF);
        copyRotated(src.data(), 5, rotation, 5, 5, dst.data(), 8, 7, at.x(), at.y());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = QRect(at, QSize(5, 5)).contains(x, y);
                QCOMPARE(dst[size_t(y) * 8 + x] != 0xFFFFFFFF, inside);
            }
        // Clipping must also skip the hidden part of the source. At (-3, -2) three columns and two
        // rows fall outside, so the first visible pixel is source row 2, column 3.
        if (rotation == kRotationIdentity && at == QPoint(-3, -2))
            QCOMPARE(dst[0], uint32_t(2 << 16 | 3));
    }

    void scaling_data()
    {
        QTest::addColumn<QSize>("src");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("scaled");
        QTest::newRow("wide into same") << QSize(1280, 1024) << QSize(1280, 1024) << QSize(1280, 1024);
        QTest::newRow("wide into 1920x1080") << QSize(1280, 720) << QSize(1920, 1080) << QSize(1920, 1080);
        QTest::newRow("wide, truncated") << QSize(1000, 300) << QSize(100, 100) << QSize(100, 30);
        // The height limits the size here: 1080 * 1080 / 1920 is 607.5, and the fraction is
        // dropped to give 607. The aspect ratio is therefore kept only to within a pixel.
        QTest::newRow("portrait") << QSize(1080, 1920) << QSize(1920, 1080) << QSize(607, 1080);
        QTest::newRow("square") << QSize(50, 50) << QSize(20, 10) << QSize(10, 10);
        // An empty source gives a default QSize, which is -1 x -1 and invalid, not 0 x 0.
        QTest::newRow("empty source") << QSize(0, 50) << QSize(20, 10) << QSize();
    }
    void scaling()
    {
        QFETCH(QSize, src);
        QFETCH(QSize, target);
        QFETCH(QSize, scaled);
        QCOMPARE(scaledSize(src.width(), src.height(), target.width(), target.height()), scaled);
    }

    void nearestNeighbour()
    {
        const Pixels src = numbered(4, 2, 4);
        Pixels dst(8 * 4, 0);
        // Doubling 4 x 2 to 8 x 4 maps destination column x to source column x / 2, so columns 0
        // and 1 both show source column 0, and the last pixel shows row 1, column 3.
        QVERIFY(scaleNearest(src.data(), 4, 2, QSize(8, 4), dst.data(), 8, 4));
        QCOMPARE(dst[0], uint32_t(0));
        QCOMPARE(dst[1], uint32_t(0));
        QCOMPARE(dst[2], uint32_t(1));
        QCOMPARE(dst[7], uint32_t(3));
        QCOMPARE(dst[size_t(3) * 8 + 7], uint32_t(1 << 16 | 3));
        // A picture larger than the buffer writes nothing.
        Pixels small(10, 9);
        // The 8 x 4 picture does not fit a 5 x 2 buffer. The call must return false and leave
        // every 9 in place instead of writing a cropped part.
        QVERIFY(!scaleNearest(src.data(), 4, 2, QSize(8, 4), small.data(), 5, 2));
        QVERIFY(std::all_of(small.begin(), small.end(), [](uint32_t v) { return v == 9; }));

        // A scaled picture narrower and shorter than the buffer (its side truncated) keeps the
        // buffer's own rows: every source row lands on its own buffer row, unsheared, and what it
        // leaves uncovered holds nothing of the frame before.
        const Pixels wide = numbered(10, 3, 10);  // value = row << 16 | column
        // The width fills the buffer and the height is 7 * 3 / 10 = 2.1, cut to 2, so two of the
        // four buffer rows stay uncovered.
        const QSize scaled = scaledSize(10, 3, 7, 4);
        QCOMPARE(scaled, QSize(7, 2));
        // The filler plays the part of the previous frame: rows 2 and 3 must come back as 0, not
        // as 0xDEADBEEF.
        Pixels target(7 * 4, 0xDEADBEEF);
        QVERIFY(scaleNearest(wide.data(), 10, 3, scaled, target.data(), 7, 4));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 7; ++x) {
                const uint32_t got = target[size_t(y) * 7 + x];
                if (y < scaled.height()) {
                    QCOMPARE(got >> 16, uint32_t(y * 3 / 2));
                    // Column 6 takes source column 6 * 10 / 7 = 8 in integer division. A wrong row
                    // stride would shift these columns from one row to the next.
                    QCOMPARE(got & 0xFFFF, uint32_t(x * 10 / 7));
                } else {
                    QCOMPARE(got, 0u);
                }
            }
        }
        // The same check for the other axis: the width is 7 * 3 / 10 cut to 2, so columns 2 and 3
        // of each 4-pixel row are uncovered and must be zero.
        const QSize tall = scaledSize(3, 10, 4, 7);
        QCOMPARE(tall, QSize(2, 7));
        Pixels column(4 * 7, 0xDEADBEEF);
        const Pixels narrow = numbered(3, 10, 3);
        QVERIFY(scaleNearest(narrow.data(), 3, 10, tall, column.data(), 4, 7));
        for (int y = 0; y < 7; ++y) {
            QCOMPARE(column[size_t(y) * 4] >> 16, uint32_t(y * 10 / 7));
            QCOMPARE(column[size_t(y) * 4 + 2], 0u);
            QCOMPARE(column[size_t(y) * 4 + 3], 0u);
        }
    }

    void colorPointerBlends()
    {
        Pixels dst(4 * 4, 0xFF000000);  // black
        PointerShape s = colorShape(2, 2, 0xFFFFFFFF);
        const uint32_t half = 0x80FF0000;  // half-transparent red
        // Offset 4 is the second pixel of the first row, and offset 8 the first pixel of the
        // second row, as a row takes 8 bytes. Painted at (1, 1) they land on dst[6] and dst[9].
        std::memcpy(s.bytes.data() + 4, &half, 4);
        const uint32_t clear = 0x00123456;
        std::memcpy(s.bytes.data() + 8, &clear, 4);
        paintPointer(dst.data(), 4, 4, s, 1, 1);
        QCOMPARE(dst[5], 0xFFFFFFFFu);
        // Alpha 0x80 is 128, so red over black becomes 255 * 128 / 255 = 128, or 0x80, while the
        // result stays opaque.
        QCOMPARE(dst[6], 0xFF800000u);
        QCOMPARE(dst[9], 0xFF000000u);  // transparent: the screen stays
        QCOMPARE(dst[10], 0xFFFFFFFFu);
        QCOMPARE(dst[0], 0xFF000000u);
    }

    // A 32 x 64 monochrome shape holds an AND mask above an XOR mask: painted 32 x 32.
    void monochromePointer()
    {
        PointerShape s;
        s.type = kPointerMonochrome;
        s.width = 32;
        s.height = 64;
        s.pitch = 4;
        s.bytes.assign(size_t(4) * 64, 0);
        // Row 0: AND 1 XOR 0 (screen), AND 0 XOR 0 (black), AND 0 XOR 1 (white), AND 1 XOR 1 (invert).
        s.bytes[0] = 0x80 | 0x10;       // AND bits of columns 0 and 3
        // The XOR mask begins after 32 rows of 4 bytes, at byte 128, which is half the shape's
        // height times its pitch.
        s.bytes[32 * 4] = 0x20 | 0x10;  // XOR bits of columns 2 and 3
        Pixels dst(40 * 40, 0xAA123456);
        paintPointer(dst.data(), 40, 40, s, 0, 0);
        // The screen's top byte 0xAA survives all four combinations; only the lower 24 bits are
        // kept, cleared, set or inverted.
        QCOMPARE(dst[0], 0xAA123456u);
        QCOMPARE(dst[1], 0xAA000000u);
        QCOMPARE(dst[2], 0xAAFFFFFFu);
        QCOMPARE(dst[3], 0xAA123456u ^ 0x00FFFFFFu);
        QCOMPARE(dst[size_t(31) * 40], 0xAA000000u);  // last painted row
        QCOMPARE(dst[size_t(32) * 40], 0xAA123456u);  // the XOR half is not painted as rows
        QCOMPARE(dst[32], 0xAA123456u);
    }

    // The top byte of a masked colour pixel selects the operation and is not an opacity: 0
    // replaces the screen pixel, 0xFF combines with it by XOR.
    void maskedColorPointer()
    {
        PointerShape s;
        s.type = kPointerMaskedColor;
        s.width = 2;
        s.height = 1;
        s.pitch = 8;
        const uint32_t px[2] = {0x00ABCDEF, 0xFF0000FF};
        s.bytes.resize(8);
        std::memcpy(s.bytes.data(), px, 8);
        Pixels dst(2, 0x11000011);
        paintPointer(dst.data(), 2, 1, s, 0, 0);
        QCOMPARE(dst[0], 0x00ABCDEFu);  // replaced, zero top byte included
        // Worked out: 0x11000011 ^ 0xFF0000FF is 0xEE0000EE, and forcing the top byte gives
        // 0xFF0000EE.
        QCOMPARE(dst[1], (0x11000011u ^ 0xFF0000FFu) | 0xFF000000u);
    }

    // The shape is clipped to the target on every side; no write lands outside (sanitizers).
    void pointerClipping_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("at");
        for (int type : {1, 2, 4})
            for (QPoint p : {QPoint(-5, -5), QPoint(6, 6), QPoint(-20, 3), QPoint(3, 20), QPoint(-3, 7)})
                QTest::addRow("type %d at %d,%d", type, p.x(), p.y()) << type << p;
    }
    void pointerClipping()
    {
        QFETCH(int, type);
        QFETCH(QPoint, at);
        PointerShape s = colorShape(8, 8, 0xFF00FF00);
        s.type = type;
        // Bytes of a monochrome shape are mask bits, so the green fill would mean something else.
        // With zeros every painted pixel turns black and keeps its top byte, giving 0x77000000,
        // which still differs from the filler.
        if (type == kPointerMonochrome)
            std::fill(s.bytes.begin(), s.bytes.end(), 0);  // AND 0 XOR 0: black
        Pixels dst(10 * 10 + 10, 0x77777777);              // ten pixels of guard after the picture
        paintPointer(dst.data(), 10, 10, s, at.x(), at.y());
        // Half of a monochrome shape's 8 rows is the XOR mask, so it covers 4 rows on screen. At
        // (-5, -5) it is therefore wholly above the picture, while the other types still show a 3
        // x 3 corner.
        const int rows = type == kPointerMonochrome ? 4 : 8;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = QRect(at, QSize(8, rows)).contains(x, y);
                QCOMPARE(dst[size_t(y) * 10 + x] != 0x77777777u, inside);
            }
        // The right and bottom overhangs would run on into these pixels if the last row were not
        // clipped.
        for (int i = 100; i < 110; ++i)
            QCOMPARE(dst[size_t(i)], 0x77777777u);
    }

    void pointerShapeChecks()
    {
        // A size of 128 x 128 is accepted, while 256 x 256, an empty shape and type 3 are refused.
        // These cases do not pin down where between 128 and 256 the limit lies.
        QVERIFY(acceptPointerShape(colorShape(128, 128, 0)));
        QVERIFY(!acceptPointerShape(colorShape(256, 256, 0)));
        QVERIFY(!acceptPointerShape(colorShape(0, 0, 0)));
        PointerShape other = colorShape(8, 8, 0);
        other.type = 3;
        QVERIFY(!acceptPointerShape(other));
        // Fewer bytes than the size needs: nothing is painted, nothing read past the bytes.
        PointerShape shortShape = colorShape(8, 8, 0xFFFFFFFF);
        // Seven of eight rows are present, 224 bytes instead of 256. Painting must refuse the
        // shape as a whole and not draw the seven rows it could read.
        shortShape.bytes.resize(8 * 4 * 7);
        Pixels dst(100, 0);
        paintPointer(dst.data(), 10, 10, shortShape, 0, 0);
        QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint32_t v) { return v == 0; }));
    }

    void dcArea_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("separate");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("expected");
        const QRect primary(100, 0, 1920, 1080);
        QTest::newRow("desktop") << true << false << QRect() << QSize() << primary;
        // The second screen is used only when the desktop is extended and that screen has a size;
        // otherwise the area falls back to the primary, as the next row shows.
        QTest::newRow("desktop, extended")
            << true << true << QRect(2020, 0, 1280, 720) << QSize() << QRect(2020, 0, 1280, 720);
        QTest::newRow("desktop, extended, no second screen") << true << true << QRect() << QSize() << primary;
        // A window is captured in its own coordinates, so its area starts at (0, 0) and the
        // primary's offset of 100 does not enter.
        QTest::newRow("window") << false << false << QRect() << QSize(640, 480) << QRect(0, 0, 640, 480);
        // A default QSize is -1 x -1; it has to come out as a 0 x 0 area and not as a negative
        // size.
        QTest::newRow("gone window") << false << false << QRect() << QSize() << QRect(0, 0, 0, 0);
    }
    void dcArea()
    {
        QFETCH(bool, desktop);
        QFETCH(bool, separate);
        QFETCH(QRect, second);
        QFETCH(QSize, window);
        QFETCH(QRect, expected);
        // The primary rectangle here repeats the one in dcArea_data; change both together, or the
        // rows that expect the primary will fail.
        QCOMPARE(dcCaptureArea(desktop, separate, QRect(100, 0, 1920, 1080), second, window), expected);
    }

    // Only the area's top-left corner is passed: a pointer exactly on it is inside, and one pixel
    // to the left or above is outside.
    void dcPointerPlace()
    {
        QVERIFY(dcPointerInArea(1920, 0, QPoint(1920, 0)));
        QVERIFY(!dcPointerInArea(1919, 500, QPoint(1920, 0)));
        QVERIFY(!dcPointerInArea(2000, -1, QPoint(1920, 0)));
    }

    void croppedCopy_data()
    {
        QTest::addColumn<QSize>("src");
        QTest::addColumn<QSize>("dst");
        QTest::newRow("same") << QSize(4, 3) << QSize(4, 3);
        QTest::newRow("window grew") << QSize(6, 5) << QSize(4, 3);
        QTest::newRow("window shrank") << QSize(2, 2) << QSize(4, 3);
        QTest::newRow("wider, lower") << QSize(6, 2) << QSize(4, 3);
    }
    void croppedCopy()
    {
        QFETCH(QSize, src);
        QFETCH(QSize, dst);
        // The stride is in bytes, with 12 bytes or three pixels of padding per row, while
        // numbered() wants pixels, hence the division by 4 below.
        const int stride = src.width() * 4 + 12;
        const Pixels s = numbered(src.width(), src.height(), stride / 4);
        Pixels d(size_t(dst.width()) * dst.height(), 0xEEEEEEEE);
        copyCropped(reinterpret_cast<const uint8_t *>(s.data()), src.width(), src.height(), stride,
                    reinterpret_cast<uint8_t *>(d.data()), dst.width(), dst.height());
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x) {
                const uint32_t v = d[size_t(y) * dst.width() + x];
                // Only the overlap of both sizes is copied, without scaling. Unlike scaleNearest,
                // the copy leaves the uncovered part as it was: for a 6 x 2 source the third
                // destination row keeps its filler.
                if (x < src.width() && y < src.height())
                    QCOMPARE(v, uint32_t(y << 16 | x));
                else
                    QCOMPARE(v, 0xEEEEEEEEu);
            }
    }

    void unpremultiply_data()
    {
        QTest::addColumn<qulonglong>("in");
        QTest::addColumn<uint>("out");
        QTest::newRow("opaque") << qulonglong(0xFF102030) << 0xFF102030u;
        // With alpha 0 there is nothing to divide by, so the result has to be plain 0.
        QTest::newRow("transparent") << qulonglong(0x00000000) << 0x00000000u;
        QTest::newRow("half white") << qulonglong(0x80808080) << 0x80FFFFFFu;
        QTest::newRow("half red") << qulonglong(0x80800000) << 0x80FF0000u;
        // The division rounds to nearest: 0x20 * 255 / 0x40 is 127.5 and becomes 0x80, where
        // truncation would give 0x7F.
        QTest::newRow("quarter grey") << qulonglong(0x40202020) << 0x40808080u;
        // A colour above its alpha is not valid premultiplied data: 255 * 255 / 16 is far over 255
        // and must be capped at 0xFF, not spill into the next channel.
        QTest::newRow("bad value clamps") << qulonglong(0x10FF0000) << 0x10FF0000u;
        QTest::newRow("high bits ignored") << qulonglong(0xFFFFFFFF00000000ull | 0xFF010203) << 0xFF010203u;
    }
    void unpremultiply()
    {
        QFETCH(qulonglong, in);
        QFETCH(uint, out);
        // The function reads pixels as unsigned long, which is 64 bits wide on 64-bit Linux, so
        // the upper half can hold stray bits. Where the type has 32 bits, this cast already drops
        // them.
        const unsigned long v = static_cast<unsigned long>(in);
        uint32_t result = 0;
        platform::capture::unpremultiplyArgb(&v, 1, &result);
        QCOMPARE(result, uint32_t(out));
    }
};

// The guiless main creates no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestCaptureRules)
#include "tst_capturerules.moc"
