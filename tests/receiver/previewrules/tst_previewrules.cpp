// The preview's rules as pure functions: the screenshot request and datagram header, the
// reassembly of pictures, the touch and key messages, the mapping to the receiver's touch space,
// the move throttle and the window geometry.

#include "receiver/movethrottle.h"
#include "receiver/previewgeometry.h"
#include "receiver/previewwire.h"
#include "receiver/reassembler.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <limits>

using previewwire::ChunkParse;
using previewwire::ScreenshotChunk;

namespace {

// Builds the 44-byte datagram header that the parser tests put in front of a payload. The caller
// states length separately from the bytes it appends, so a row can announce more or fewer bytes
// than really follow.
QByteArray header(qint32 type, qint32 imageSize, qint32 index, qint32 last, qint32 length, qint32 id = 7)
{
    // The buffer starts zeroed, so the offsets no put() writes (8 to 15 and 32 to 35) stay zero.
    QByteArray d(44, '\0');
    // Stores a field in big-endian order at a byte offset. The cast to quint32 keeps the bit
    // pattern of negative values, so -1 goes out as ff ff ff ff and must come back as -1.
    auto put = [&d](int at, qint32 v) { qToBigEndian<quint32>(quint32(v), reinterpret_cast<uchar *>(d.data() + at)); };
    put(0, type);
    put(4, 0x11111111);  // fields the client does not read
    put(16, imageSize);
    put(20, index);
    put(24, last);
    put(28, 0x22222222);
    put(36, length);
    put(40, id);
    return d;
}

// Pictures for the reassembly table: six pieces of 1000 bytes each (index 0..5), the bytes of
// picture P piece i all equal to P + i, so a shown picture tells which pieces made it.
constexpr int kPieces = 6;
// With six pieces a whole picture is 6000 bytes, which is the size chunkFor() announces by
// default.
constexpr int kPieceSize = 1000;

// Neighbouring letters overlap: piece 1 of A holds the same byte as piece 0 of B. Telling pictures
// apart by a single byte therefore works only on the first byte of a picture that begins with
// piece 0.
QByteArray piecePayload(char picture, int index)
{
    return QByteArray(kPieceSize, char(picture + index));
}

// The expected result of a complete reassembly: pieces 0 to 5 joined in order, so a lost, repeated
// or swapped piece makes the comparison fail.
QByteArray wholePicture(char picture)
{
    QByteArray out;
    for (int i = 0; i < kPieces; ++i)
        out += piecePayload(picture, i);
    return out;
}

// One token of a sequence: "B3" is piece 3 of picture B; "B-2" a piece with index -2; "x" a
// datagram of type 2; "L4" a piece of picture L that announces an image size of 1000 (less
// than its pieces add up to); "P0"/"P1" pieces of a two-piece picture.
ScreenshotChunk chunkFor(const QString &token)
{
    // Chunks are filled in directly here and bypass the parser, so the reassembly tests do not
    // depend on the header layout.
    ScreenshotChunk c;
    if (token == QLatin1String("x")) {
        // Size, index and last index fit no picture in the sequences, so a reassembler that took
        // in a type 2 chunk would lose its step or change its buffer.
        c.type = 2;
        c.imageSize = 123456;
        c.index = 9;
        c.lastIndex = 3;
        c.payload = QByteArray(500, 'x');
        c.payloadLength = c.payload.size();
        return c;
    }
    const char picture = token.at(0).toLatin1();
    c.type = 1;
    // Everything after the letter is read as a signed number, so "B-2" gives index -2.
    c.index = token.mid(1).toInt();
    c.lastIndex = kPieces - 1;
    c.imageSize = kPieces * kPieceSize;
    if (picture == 'L')
        c.imageSize = 1000;
    // The letters P, Q and R are reserved for two-piece pictures, whichever test uses them; a
    // six-piece sequence has to use other letters.
    if (picture == 'P' || picture == 'Q' || picture == 'R') {
        c.lastIndex = 1;
        c.imageSize = 2 * kPieceSize;
    }
    // A negative index has no place in the picture, so its payload is filled with question marks,
    // which would show up in the comparison if they ever reached a finished picture.
    c.payload = c.index >= 0 ? piecePayload(picture, c.index) : QByteArray(kPieceSize, '?');
    c.payloadLength = c.payload.size();
    return c;
}

// Turns a sequence into single tokens for chunkFor(). "A* B0" becomes A0 A1 A2 A3 A4 A5 B0; tokens
// without a star pass through unchanged.
QStringList expand(const QString &sequence)
{
    // "A*" is the whole picture A in order.
    QStringList out;
    for (const QString &t : sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (t.endsWith(QLatin1Char('*'))) {
            for (int i = 0; i < kPieces; ++i)
                out << t.left(1) + QString::number(i);
        } else {
            out << t;
        }
    }
    return out;
}

// Names a picture by its first byte, which is its letter as long as piece 0 leads. A picture that
// wrongly began with B1 would be reported as C and so fail the expected string.
char pictureOf(const QByteArray &bytes)
{
    return bytes.isEmpty() ? '\0' : bytes.at(0);
}

}  // namespace

// The class has no data members: each test builds its own reassembler or throttle, so no state
// carries over from one test to the next.
class TestPreviewRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: a slot ending in _data fills the table, and the slot with
    // the same name without the suffix runs once for each row. Renaming one of a pair means
    // renaming the other.
    void screenshotRequest();
    void chunkHeader_data();
    void chunkHeader();
    void chunkHeaderRandomInput();
    void reassembly_data();
    void reassembly();
    void typeTwoChangesNothing();
    void indexAtTheTopOfTheRange();
    void onePiecePicturesStayBounded();
    void hugeAnnouncedSizeStaysBounded();
    void messages_data();
    void messages();
    void touchMapping_data();
    void touchMapping();
    void moveThrottle_data();
    void moveThrottle();
    void normalGeometry_data();
    void normalGeometry();
    void geometry();
    void pressDecidesGesture_data();
    void pressDecidesGesture();
};

void TestPreviewRules::screenshotRequest()
{
    const QByteArray expected = QByteArray::fromHex("0000001a"
                                                    "0000000000000000"
                                                    "0000000c"
                                                    "00000000")
                                + "getScreenCap" + QByteArray(18, '\0');
    // Checks the expected literal itself before it is used: 4 + 8 + 4 + 4 bytes of hex, 12 of text
    // and 18 zeros make 50.
    QCOMPARE(expected.size(), 50);
    QCOMPARE(previewwire::screenshotRequest(), expected);
}

// The index and payload columns count only in rows that expect Ok; in the others they are
// placeholders that chunkHeader() does not compare.
void TestPreviewRules::chunkHeader_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray body = "0123456789";
    QTest::newRow("well formed") << header(1, 5000, 2, 5, 10) + body << int(ChunkParse::Ok) << 2 << body;
    // Ten bytes follow the header but only four are announced, so the payload ends after "0123".
    QTest::newRow("bytes past the payload are not part of it")
        << header(1, 5000, 2, 5, 4) + body << int(ChunkParse::Ok) << 2 << QByteArray("0123");
    QTest::newRow("empty payload") << header(1, 0, 0, 0, 0) << int(ChunkParse::Ok) << 0 << QByteArray();
    // Negative size, index and last index still parse as Ok. Coping with them is left to the
    // reassembler; of the header's fields, these rows refuse only a length.
    QTest::newRow("signed fields") << header(1, -5, -1, -2, 0) << int(ChunkParse::Ok) << -1 << QByteArray();
    QTest::newRow("empty datagram") << QByteArray() << int(ChunkParse::TooShort) << 0 << QByteArray();
    // One byte short of the header, the closest case to the limit.
    QTest::newRow("43 bytes") << header(1, 5, 0, 0, 0).left(43) << int(ChunkParse::TooShort) << 0 << QByteArray();
    // Eleven bytes announced and ten present: one missing byte is enough to refuse the datagram.
    QTest::newRow("payload cut short") << header(1, 5000, 1, 5, 11) + body << int(ChunkParse::Truncated) << 0
                                       << QByteArray();
    // Adding 44 to this length does not fit in 32 signed bits, so a bounds check that forms that
    // sum in an int could wrap and let the datagram pass.
    QTest::newRow("length beyond any datagram") << header(1, 5000, 1, 5, std::numeric_limits<qint32>::max()) + body
                                                << int(ChunkParse::Truncated) << 0 << QByteArray();
    QTest::newRow("negative length") << header(1, 5000, 1, 5, -1) + body << int(ChunkParse::NegativeLength) << 0
                                     << QByteArray();
    // This value has no positive counterpart in 32 bits, so a check that negated it would fail
    // here although the -1 row passes.
    QTest::newRow("most negative length") << header(1, 5000, 1, 5, std::numeric_limits<qint32>::min()) + body
                                          << int(ChunkParse::NegativeLength) << 0 << QByteArray();
}

void TestPreviewRules::chunkHeader()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, result);
    QFETCH(int, index);
    QFETCH(QByteArray, payload);
    ScreenshotChunk c;
    // A marker that no row expects as an index, so the failing rows can tell whether the parser
    // wrote to the chunk before refusing the datagram.
    c.index = 99;
    QCOMPARE(int(previewwire::parseScreenshotChunk(datagram, &c)), result);
    if (result == int(ChunkParse::Ok)) {
        QCOMPARE(c.type, 1);
        QCOMPARE(c.index, index);
        QCOMPARE(c.payload, payload);
        QCOMPARE(c.payloadLength, payload.size());
        // Seven is the default id of header(), which none of the rows overrides.
        QCOMPARE(c.imageId, 7);
    } else {
        QCOMPARE(c.index, 99);  // left untouched
    }
}

void TestPreviewRules::chunkHeaderRandomInput()
{
    // Random datagrams (valid headers with random fields and lengths among them) through the
    // parser and the reassembler: nothing read past the end (ASan), the buffer stays bounded.
    QRandomGenerator rng(20261217);
    // One reassembler takes the whole stream, so every accepted chunk meets the state left by the
    // earlier ones.
    Reassembler r;
    int pictures = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray d;
        const int size = int(rng.bounded(0, 3000));
        if (rng.bounded(2)) {
            // The upper bounds are exclusive: type is 0 to 2, index -3 to 7, last index -2 to 7
            // and length -10 to 2999. The small ranges let indexes follow each other by chance,
            // while the image size may be any 32-bit value, negative ones included.
            d = header(int(rng.bounded(3)), int(rng.generate()), int(rng.bounded(-3, 8)), int(rng.bounded(-2, 8)),
                       int(rng.bounded(-10, 3000)));
            // The body's size is drawn independently of the announced length, so some datagrams
            // are cut short and others carry surplus bytes.
            d += QByteArray(size, char(rng.generate()));
        } else {
            d.resize(size);
            for (char &ch : d)
                ch = char(rng.generate());
        }
        ScreenshotChunk c;
        if (previewwire::parseScreenshotChunk(d, &c) != ChunkParse::Ok)
            continue;
        QVERIFY(c.payload.size() == c.payloadLength);
        // The sum cannot overflow here, because a chunk that parsed has a length no greater than
        // the datagram.
        QVERIFY(44 + c.payloadLength <= d.size());
        if (!r.feed(c).picture.isEmpty())
            ++pictures;
        QVERIFY(r.bufferSize() <= Reassembler::kMaxBufferLimit);
    }
    Q_UNUSED(pictures);
}

// The shown column lists the letters of the pictures handed out, in order; early tells whether one
// of them was released without its last piece.
void TestPreviewRules::reassembly_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("early");

    QTest::newRow("in order: the first picture only primes") << "A* B* C*"
                                                             << "BC" << false;
    QTest::newRow("the very first picture is withheld") << "A*"
                                                        << "" << false;
    // B4 arrives where B3 is due, which spoils B. Its last piece B5 still marks where B ends, so C
    // is complete again.
    QTest::newRow("middle piece missing") << "A* B0 B1 B2 B4 B5 C*"
                                          << "C" << false;
    QTest::newRow("first piece missing") << "A* B1 B2 B3 B4 B5 C*"
                                         << "C" << false;
    QTest::newRow("last piece missing") << "A* B* C0 C1 C2 C3 C4 D*"
                                        << "BD" << false;
    // Five pieces bring 5000 bytes against an announced 1000, so L is handed out although L5 never
    // came. In the row above, the same gap with an honest size of 6000 costs the picture.
    QTest::newRow("last piece missing, far over the announced size: shown early") << "A* L0 L1 L2 L3 L4 D*"
                                                                                  << "LD" << true;
    QTest::newRow("a piece twice") << "A* B0 B1 B2 B2 B3 B4 B5 C*"
                                   << "C" << false;
    QTest::newRow("two pieces swapped") << "A* B0 B1 B3 B2 B4 B5 C*"
                                        << "C" << false;
    QTest::newRow("negative index") << "A* B0 B1 B-3 B2 B3 B4 B5 C*"
                                    << "C" << false;
    // Here the spoiled B never gets its last piece. The reassembler is back in step only at the
    // end of C, so C is lost as well and D is the first to show.
    QTest::newRow("negative index, then a new picture") << "A* B0 B1 B-3 C* D*"
                                                        << "D" << false;
    QTest::newRow("type 2 in between") << "A* x B0 B1 x B2 B3 B4 B5 x C*"
                                       << "BC" << false;
    QTest::newRow("two-piece pictures never complete") << "P0 P1 Q0 Q1 R0 R1"
                                                       << "" << false;
    QTest::newRow("a lost picture costs only itself") << "A* B* C0 C1 C3 C4 C5 D* E*"
                                                      << "BDE" << false;
}

void TestPreviewRules::reassembly()
{
    QFETCH(QString, sequence);
    QFETCH(QString, shown);
    QFETCH(bool, early);
    Reassembler r;
    QString got;
    bool gotEarly = false;
    for (const QString &token : expand(sequence)) {
        const Reassembler::Result result = r.feed(chunkFor(token));
        // These sequences stay far below the buffer bound, so an overflow here would mean the
        // buffer is not being emptied between pictures.
        QVERIFY(!result.overflow);
        if (result.playedEarly)
            gotEarly = true;
        if (!result.picture.isEmpty()) {
            const char p = pictureOf(result.picture);
            got += QLatin1Char(p);
            // An early picture lacks its last piece and cannot equal the whole one, so only its
            // letter is checked.
            if (!result.playedEarly)
                QCOMPARE(result.picture, wholePicture(p));
        }
    }
    QCOMPARE(got, shown);
    QCOMPARE(gotEarly, early);
}

// An index of 0x7fffffff, then 3: the next-in-order test must not compute 0x7fffffff + 1.
void TestPreviewRules::indexAtTheTopOfTheRange()
{
    Reassembler r(true);
    previewwire::ScreenshotChunk c = chunkFor(QStringLiteral("A0"));
    // The top value is also fed twice in a row, so a repeated index is tried as well as the step
    // from the top down to 3. None of these may complete a picture.
    for (const qint32 index : {0x7fffffff, 3, 0x7fffffff, 0x7fffffff}) {
        c.index = index;
        c.lastIndex = 5;
        QVERIFY(r.feed(c).picture.isEmpty());
    }
    QVERIFY(!r.valid());
    // The next picture after the lost one gets back in step.
    for (const QString &token : expand(QStringLiteral("B* C*")))
        r.feed(chunkFor(token));
    QVERIFY(r.valid());
}

void TestPreviewRules::typeTwoChangesNothing()
{
    Reassembler r;
    // Stops in the middle of B, so there is a picture in progress that the type 2 chunk could
    // disturb.
    for (const QString &t : expand("A* B0 B1"))
        r.feed(chunkFor(t));
    const int index = r.index();
    const bool valid = r.valid();
    const int buffer = r.bufferSize();
    const int previous = r.previousSize();
    QVERIFY(r.feed(chunkFor(QStringLiteral("x"))).picture.isEmpty());
    QCOMPARE(r.index(), index);
    QCOMPARE(r.valid(), valid);
    QCOMPARE(r.bufferSize(), buffer);
    QCOMPARE(r.previousSize(), previous);
}

void TestPreviewRules::onePiecePicturesStayBounded()
{
    // One-piece pictures never complete; without a bound they would pile up for ever.
    Reassembler r;
    ScreenshotChunk c;
    c.type = 1;
    c.imageSize = 60000;
    c.payload = QByteArray(60000, 'o');
    c.payloadLength = c.payload.size();
    int overflows = 0;
    int largest = 0;
    // A thousand pieces carry 60,000,000 bytes in total. As none of them completes a picture, only
    // the overflow handling keeps the buffer small.
    for (int i = 0; i < 1000; ++i) {
        const Reassembler::Result result = r.feed(c);
        QVERIFY(result.picture.isEmpty());
        overflows += result.overflow ? 1 : 0;
        largest = qMax(largest, r.bufferSize());
    }
    // With an announced size of just 60000 the smaller limit has to apply, not the maximum one.
    QVERIFY(largest <= Reassembler::kMinBufferLimit);
    QVERIFY(overflows >= 6);
    // After an overflow the next in-order picture primes and the one after it shows.
    Reassembler s;
    for (int i = 0; i < 200; ++i)
        s.feed(c);
    QString got;
    for (const QString &t : expand("A* B*")) {
        const QByteArray p = s.feed(chunkFor(t)).picture;
        if (!p.isEmpty())
            got += QLatin1Char(pictureOf(p));
    }
    // A is complete but only primes the reassembler after the overflow, just as at the very start,
    // so B alone shows.
    QCOMPARE(got, QStringLiteral("B"));
}

void TestPreviewRules::hugeAnnouncedSizeStaysBounded()
{
    Reassembler r;
    ScreenshotChunk c;
    c.type = 1;
    c.imageSize = std::numeric_limits<qint32>::max();
    // The last index is out of reach as well, so the in-order pieces below never finish a picture
    // and the buffer can only grow until it hits the bound.
    c.lastIndex = std::numeric_limits<qint32>::max();
    c.payload = QByteArray(65000, 'h');
    c.payloadLength = c.payload.size();
    int largest = 0;
    bool overflow = false;
    // 700 pieces of 65000 bytes make 45,500,000 bytes, which has to be more than the maximum limit
    // for the overflow check below to hold.
    for (int i = 0; i < 700; ++i) {
        c.index = i;
        const Reassembler::Result result = r.feed(c);
        overflow = overflow || result.overflow;
        largest = qMax(largest, r.bufferSize());
    }
    QVERIFY(overflow);
    QVERIFY(largest <= Reassembler::kMaxBufferLimit);
    // An index at the top of the range does not wrap round into "the next piece".
    c.index = std::numeric_limits<qint32>::max();
    r.feed(c);
    // The lowest value is what the highest one plus 1 would wrap to, so a wrapping comparison
    // would accept this chunk as the next piece.
    c.index = std::numeric_limits<qint32>::min();
    r.feed(c);
    QVERIFY(!r.valid());
}

// The messages are compared byte for byte: keyword, then each argument, every line ended by CR LF.
// Coordinates go out as given, negative ones too, since a drag may leave the picture.
void TestPreviewRules::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("press") << previewwire::touchMessage(0, 640, 360)
                           << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n");
    QTest::newRow("release") << previewwire::touchMessage(1, 0, 0) << QByteArray("MIRRORTOUCHEVENT\r\n1\r\n{0,0}\r\n");
    QTest::newRow("move, negative x") << previewwire::touchMessage(2, -20, 718)
                                      << QByteArray("MIRRORTOUCHEVENT\r\n2\r\n{-20,718}\r\n");
    QTest::newRow("Back") << previewwire::keyMessage(previewwire::kKeyBack) << QByteArray("KEYEVENT\r\n4\r\n");
    QTest::newRow("Home") << previewwire::keyMessage(previewwire::kKeyHome) << QByteArray("KEYEVENT\r\n3\r\n");
}

void TestPreviewRules::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(message, expected);
}

// A position scales to a space of 1280 x 720: x is px * 1280 / w and y is py * 720 / h. For 480,
// 270 on 960 x 540 that gives 640, 360. Positions outside the picture are scaled and not clamped
// to its edge.
void TestPreviewRules::touchMapping_data()
{
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("centre of 960x540") << 480 << 270 << 960 << 540 << true << 640 << 360;
    QTest::newRow("centre of 640x360") << 320 << 180 << 640 << 360 << true << 640 << 360;
    QTest::newRow("origin") << 0 << 0 << 640 << 360 << true << 0 << 0;
    QTest::newRow("last pixel") << 639 << 359 << 640 << 360 << true << 1278 << 718;
    QTest::newRow("left of the picture") << -10 << 100 << 640 << 360 << true << -20 << 200;
    // -1 * 1280 / 960 is -1.33, which becomes -1; rounding down would give -2.
    QTest::newRow("truncated toward zero") << -1 << -1 << 960 << 540 << true << -1 << -1;
    QTest::newRow("below the picture") << 100 << 400 << 640 << 360 << true << 200 << 800;
    // 1919 * 1280 / 1920 is 1279.33 and 1079 * 720 / 1080 is 719.33, so the last pixel stays
    // inside 1280 x 720.
    QTest::newRow("full screen 1920x1080") << 1919 << 1079 << 1920 << 1080 << true << 1279 << 719;
    QTest::newRow("no width") << 10 << 10 << 0 << 360 << false << 0 << 0;
    QTest::newRow("no height") << 10 << 10 << 640 << 0 << false << 0 << 0;
    // On a 1 x 1 picture the products go far beyond 32 bits; the results have to stop at the
    // limits of int instead of wrapping.
    QTest::newRow("far away, no overflow")
        << std::numeric_limits<int>::max() << std::numeric_limits<int>::min() << 1 << 1 << true
        << std::numeric_limits<int>::max() << std::numeric_limits<int>::min();
}

void TestPreviewRules::touchMapping()
{
    QFETCH(int, px);
    QFETCH(int, py);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, ok);
    int x = 0;
    int y = 0;
    // With a zero width or height there is nothing to divide by: the mapping returns false and
    // both outputs are still 0 afterwards.
    QCOMPARE(previewwire::mapToTouchSpace(px, py, w, h, &x, &y), ok);
    if (ok) {
        QTEST(x, "x");
        QTEST(y, "y");
    } else {
        QCOMPARE(x, 0);
        QCOMPARE(y, 0);
    }
}

// Each character of allowed answers one time: y for a move let through, a dash for one dropped. A
// move passes when at least 16 ms have gone by since the last one that passed, or since the first
// move, which is itself dropped.
void TestPreviewRules::moveThrottle_data()
{
    QTest::addColumn<QList<uint>>("times");
    QTest::addColumn<QString>("allowed");
    QTest::newRow("the first move only starts the clock") << QList<uint>{1000} << "-";
    QTest::newRow("16 ms apart") << QList<uint>{1000, 1016, 1032} << "-yy";
    QTest::newRow("15 ms is too soon") << QList<uint>{1000, 1015, 1016} << "--y";
    // The move at 1015 is 15 ms after the start and is dropped; 1020 passes and becomes the new
    // reference, so 1035 is again just 15 ms later.
    QTest::newRow("5 ms apart: one in three or four")
        << QList<uint>{1000, 1005, 1010, 1015, 1020, 1025, 1030, 1035} << "----y---";
    // The row starts at time 0, so 0 has to count as a started clock. If it meant "not started",
    // the move at 10 would start the clock and only the one at 30 would pass.
    QTest::newRow("dropped moves do not restart the clock") << QList<uint>{0, 10, 20, 30} << "--y-";
    // From 0xFFFFFFF8 to 4 is 12 ms and to 8 is 16 ms when the difference is taken in unsigned
    // 32-bit arithmetic; comparing the raw times would go wrong here.
    QTest::newRow("across the 32-bit wrap") << QList<uint>{0xFFFFFFF8u, 4, 8} << "--y";
}

void TestPreviewRules::moveThrottle()
{
    QFETCH(QList<uint>, times);
    QFETCH(QString, allowed);
    MoveThrottle t;
    QString got;
    // The calls must run in the order of the row, because each answer depends on the moves allowed
    // before it.
    for (uint now : times)
        got += t.allow(now) ? QLatin1Char('y') : QLatin1Char('-');
    QCOMPARE(got, allowed);
}

// The 960 x 580 window is centred on the given screen and then shifted by the screen's origin:
// (1920 - 960) / 2 is 480 and (1080 - 580) / 2 is 250. For a screen starting at x 1920 that makes
// 2400.
void TestPreviewRules::normalGeometry_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("window");
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(480, 250, 960, 580);
    QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << QRect(800, 430, 960, 580);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QRect(203, 94, 960, 580);
    QTest::newRow("primary right of another") << QRect(1920, 0, 1920, 1080) << QRect(2400, 250, 960, 580);
    // The origin may be negative: -768 + (768 - 580) / 2 is -674.
    QTest::newRow("primary above another") << QRect(0, -768, 1366, 768) << QRect(203, -674, 960, 580);
}

void TestPreviewRules::normalGeometry()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, window);
    QCOMPARE(previewgeometry::normalGeometry(screen), window);
}

void TestPreviewRules::geometry()
{
    using namespace previewgeometry;
    const QSize window(960, 580);
    const QSize toolbar(75, 365);
    // Hidden, the toolbar sits just past the right edge at x 960; shown, it is its own width
    // further left at 885. Both share y, (580 - 365) / 2 rounded down to 107, so sliding is purely
    // horizontal.
    QCOMPARE(toolbarHiddenPos(window, toolbar), QPoint(960, 107));
    QCOMPARE(toolbarShownPos(window, toolbar), QPoint(885, 107));
    QCOMPARE(toolbarShownPos(QSize(1920, 1080), toolbar), QPoint(1845, 357));
    // The two heights are halved separately: 580 / 2 - 99 / 2 is 290 - 49 = 241. Halving the
    // difference instead, (580 - 99) / 2, would give 240.
    QCOMPARE(arrowPos(window, QSize(45, 99)), QPoint(915, 241));
    QCOMPARE(arrowPos(QSize(961, 581), QSize(45, 99)), QPoint(916, 241));
    // The button's left edge is 42 pixels in from the right in both modes; only y depends on the
    // mode, 50 in the window and 10 in full screen.
    QCOMPARE(resizeButtonPos(960, false), QPoint(918, 50));
    QCOMPARE(resizeButtonPos(1920, true), QPoint(1878, 10));
}

// A press starts a drag only outside full screen and above the top of the picture, so with the
// picture at 40, row 39 drags and row 40 touches.
void TestPreviewRules::pressDecidesGesture_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("pictureTop");
    QTest::addColumn<bool>("drag");
    QTest::newRow("title bar") << false << 10 << 40 << true;
    QTest::newRow("last title row") << false << 39 << 40 << true;
    QTest::newRow("first picture row") << false << 40 << 40 << false;
    // With the picture at 32 a press at 33 is a touch, which fails if the title's height is
    // assumed to be 40.
    QTest::newRow("a shorter title") << false << 33 << 32 << false;
    QTest::newRow("full screen top row") << true << 0 << 0 << false;
    // Row 10 lies above the picture top of 40, yet full screen wins, so a layout that has not
    // caught up yet cannot turn a touch into a drag.
    QTest::newRow("full screen, title still laid out") << true << 10 << 40 << false;
}

void TestPreviewRules::pressDecidesGesture()
{
    QFETCH(bool, fullScreen);
    QFETCH(int, y);
    QFETCH(int, pictureTop);
    QFETCH(bool, drag);
    QCOMPARE(previewgeometry::pressStartsDrag(fullScreen, y, pictureTop), drag);
}

// Runs the tests without creating an application object, so a test added here cannot rely on
// widgets or an event loop.
QTEST_APPLESS_MAIN(TestPreviewRules)
#include "tst_previewrules.moc"
