/*
 * Checks the request builders and answer readers of rtsprules on fixed input, with no socket and
 * no receiver. Most tests are tables: a _data method fills the rows and its partner runs once for
 * each of them. Small helpers build answer bodies as libplist trees, and ownership of the nodes
 * moves upward until bin turns the tree into bytes and frees it. receiverWishes and randomAnswers
 * also pass what was read to videostream::updateTaken, so they show what the reader and the
 * pipeline's check let through together.
 */
#include "mirror/session/rtsprules.h"
#include "mirror/video/videostream.h"

#include <QRandomGenerator>
#include <QtTest>

#include <plist/plist.h>

#include <functional>

using namespace rtsprules;

namespace {

// Builders for answer bodies, straight on libplist.
QByteArray bin(plist_t root)
{
    // bin takes over root and frees the whole tree, so a node handed to it, directly or inside
    // another, must not be used again. The QByteArray copies the bytes, which is why libplist's
    // buffer can be released right after.
    char *data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    QByteArray out(data, int(length));
    plist_to_bin_free(data);
    plist_free(root);
    return out;
}

plist_t str(const char *s)
{
    return plist_new_string(s);
}
plist_t uintNode(uint64_t v)
{
    return plist_new_uint(v);
}

// The new dict owns the value nodes from here on. A node can therefore sit in one dict only, and
// the caller frees nothing but the outermost node.
plist_t dict(std::initializer_list<std::pair<const char *, plist_t>> items)
{
    plist_t d = plist_new_dict();
    for (const auto &item : items)
        plist_dict_set_item(d, item.first, item.second);
    return d;
}

// Wraps one dict as {"streams": [inner]}, the shape in which the audio reader looks for ports and
// in which the video reader finds nothing.
QByteArray streams(plist_t inner)
{
    plist_t array = plist_new_array();
    plist_array_append_item(array, inner);
    return bin(dict({{"streams", array}}));
}

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The keys of streams[0] in the order they are stored, with their type letters.
QStringList innerKeys(const QByteArray &body, plist_t *innerOut = nullptr, plist_t *rootOut = nullptr)
{
    plist_t root = nullptr;
    plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    // Both failures return a readable marker instead of keys, so the caller's comparison prints
    // what went wrong. The output pointers stay untouched on these paths.
    if (!root)
        return {QStringLiteral("<not a plist>")};
    plist_t array = plist_dict_get_item(root, "streams");
    if (!array || plist_get_node_type(array) != PLIST_ARRAY || plist_array_get_size(array) != 1) {
        plist_free(root);
        return {QStringLiteral("<no streams>")};
    }
    plist_t inner = plist_array_get_item(array, 0);
    QStringList keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(inner, &it);
    // libplist reports the end of the dict by leaving key null. Each key is a copy that has to be
    // freed here, while value still belongs to the dict.
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(inner, it, &key, &value);
        if (!key)
            break;
        // A node of some other type shows up as "name:?", which makes the comparison fail with the
        // key's name in it.
        const char *type = "?";
        switch (plist_get_node_type(value)) {
        case PLIST_BOOLEAN:
            type = "bool";
            break;
        case PLIST_UINT:
            type = "int";
            break;
        case PLIST_DATA:
            type = "data";
            break;
        case PLIST_STRING:
            type = "string";
            break;
        default:
            break;
        }
        keys << QStringLiteral("%1:%2").arg(QString::fromLatin1(key), QLatin1String(type));
        free(key);
    }
    free(it);
    // inner lives inside root, so the two are handed out together or not at all. A caller that
    // takes them must free root, and only after its last use of inner; otherwise the tree is freed
    // here.
    if (innerOut && rootOut) {
        *innerOut = inner;
        *rootOut = root;
    } else {
        plist_free(root);
    }
    return keys;
}

// Copies as many bytes as the node says it holds, not up to a zero byte, so a terminator stored by
// mistake would make the result one byte longer. The key must exist and hold data.
QByteArray dataOf(plist_t inner, const char *key)
{
    plist_t node = plist_dict_get_item(inner, key);
    uint64_t length = 0;
    const char *p = plist_get_data_ptr(node, &length);
    return QByteArray(p, int(length));
}

}  // namespace

// Qt Test runs the private slots in the order declared and pairs name_data with name. Renaming one
// half of a pair leaves the other without its table.
class TestRtspRules : public QObject
{
    Q_OBJECT

private slots:
    void requestHeads_data();
    void requestHeads();
    void audioBodyGolden();
    void videoBody_data();
    void videoBody();
    void videoAnswer_data();
    void videoAnswer();
    void audioAnswer_data();
    void audioAnswer();
    void optionsAnswer_data();
    void optionsAnswer();
    void receiverWishes_data();
    void receiverWishes();
    void pointer_data();
    void pointer();
    void leadingInt_data();
    void leadingInt();
    void presentation_data();
    void presentation();
    void randomAnswers();
};

// The builders already run while the table is filled; requestHeads then only compares bytes.
// Header order, spacing and line ends are all part of the expectation.
void TestRtspRules::requestHeads_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    const QString a = QStringLiteral("10.213.0.2");
    // After the address come the sequence number, the aspect ratio and the body length: 0, 1 and
    // 321 turn up in the CSeq, AspectRatio and Content-Length lines. The other SETUP builder takes
    // no aspect ratio.
    QTest::newRow("video SETUP")
        << videoSetupHead(a, 0, 1, 321)
        << QByteArray("SETUP rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 0\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "AspectRatio: 1\r\nContent-Length: 321\r\n\r\n");
    QTest::newRow("audio SETUP")
        << audioSetupHead(a, 1, 90)
        << QByteArray("SETUP rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "Content-Length: 90\r\n\r\n");
    QTest::newRow("OPTIONS")
        << optionsRequest(a, 2, 0)
        << QByteArray("OPTIONS rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "PPTSlideShow: 0\r\nContent-Length: 0\r\n\r\n");
    QTest::newRow("OPTIONS in a slide show")
        << optionsRequest(a, 12345, 1)
        << QByteArray("OPTIONS rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 12345\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "PPTSlideShow: 1\r\nContent-Length: 0\r\n\r\n");
    // Content-Length before AspectRatio here, unlike the video SETUP.
    QTest::newRow("SET_PARAMETER")
        << setParameterRequest(a, 7, 0)
        << QByteArray("SET_PARAMETER rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 7\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "Content-Length: 0\r\nAspectRatio: 0\r\n\r\n");
    QTest::newRow("TEARDOWN")
        << teardownHead(a, 9, 300)
        << QByteArray("TEARDOWN rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 9\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                      "Content-Length: 300\r\n\r\n");
    // An address that looks like a place marker stays as it is.
    QTest::newRow("address with %2") << audioSetupHead(QStringLiteral("%2"), 5, 1)
                                     << QByteArray(
                                            "SETUP rtsp://%2 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                                            "Content-Length: 1\r\n\r\n");
}

void TestRtspRules::requestHeads()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual, expected);
}

void TestRtspRules::audioBodyGolden()
{
    // Built by hand from the binary property list format: header, eight objects in depth-first
    // order (root dict, "streams", array, inner dict, "type", 96, "audioFormat", 0x1000000 as a
    // 4-byte integer), one-byte offsets, the 32-byte trailer.
    QByteArray expected = fromHex("62706c6973743030"
                                  "d10102"
                                  "5773747265616d73"
                                  "a103"
                                  "d204060507"
                                  "5474797065"
                                  "1060"
                                  "5b617564696f466f726d6174"
                                  "1201000000"
                                  "080b1315"
                                  "1a1f212d"
                                  "000000000000"      // unused, sort version
                                  "01"                // offset size
                                  "01"                // object reference size
                                  "0000000000000008"  // objects
                                  "0000000000000000"  // top object
                                  "0000000000000032"  // offset table at 50
    );
    // Checks the hand-written bytes before they serve as a yardstick: 8 of header, 42 of objects,
    // 8 offsets and 32 of trailer make 90. The objects end at 8 + 42 = 50, the table position
    // given in the trailer.
    QCOMPARE(expected.size(), 90);
    // Compared as hex text so that a difference can be read in the failure message.
    QCOMPARE(audioSetupBody().toHex(), expected.toHex());
}

void TestRtspRules::videoBody_data()
{
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QStringList>("keys");
    const QStringList common = {"type:int", "windowStream:bool", "window8upVersion:bool"};
    const QStringList tail = {"machine_name:data", "machine_ip:data", "machine_mac_address:data",
                              "showKeyboardMenu:bool"};
    // When the screen is not extended, extend_screen is left out rather than sent as false: seven
    // keys against eight. Its place between the two lists counts too, since the keys are compared
    // in stored order.
    QTest::newRow("whole screen") << false << (common + tail);
    QTest::newRow("extended screen") << true << (common + QStringList{"extend_screen:bool"} + tail);
}

void TestRtspRules::videoBody()
{
    QFETCH(bool, extend);
    QFETCH(QStringList, keys);
    MachineInfo m;
    // Seven characters but eight bytes in UTF-8, because ü takes two. A length counted in
    // characters would cut off the last byte and fail the machine_name check below.
    m.name = QStringLiteral("büro-pc").toUtf8();
    m.ip = "10.213.0.1";
    m.mac = "aa:bb:cc:dd:ee:ff";
    const QByteArray body = videoSetupBody(m, extend);
    QVERIFY(body.startsWith("bplist00"));
    plist_t inner = nullptr, root = nullptr;
    // Comes before the value checks because they rely on it: once the names and types match, the
    // lookups below find nodes of the right kind.
    QCOMPARE(innerKeys(body, &inner, &root), keys);
    uint64_t type = 0;
    plist_get_uint_val(plist_dict_get_item(inner, "type"), &type);
    QCOMPARE(type, uint64_t(110));
    QCOMPARE(dataOf(inner, "machine_name"), m.name);  // no terminator
    QCOMPARE(dataOf(inner, "machine_ip"), m.ip);
    QCOMPARE(dataOf(inner, "machine_mac_address"), m.mac);
    for (const char *key : {"windowStream", "window8upVersion", "showKeyboardMenu"}) {
        uint8_t b = 0;
        plist_get_bool_val(plist_dict_get_item(inner, key), &b);
        // The key is the failure message, so the log tells which of the three flags was not true.
        QVERIFY2(b == 1, key);
    }
    plist_free(root);
}

void TestRtspRules::videoAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("framerate");
    QTest::addColumn<int>("feature");

    // Each call needs four fresh nodes, since bin frees them together with the dict.
    auto four = [](plist_t w, plist_t h, plist_t f, plist_t feat) {
        return bin(dict({{"casting_win_width", w}, {"casting_win_height", h}, {"Framerate", f}, {"feature", feat}}));
    };
    QTest::newRow("four strings") << four(str("1280"), str("720"), str("30"), str("1")) << true << 1280 << 720 << 30
                                  << 1;
    QTest::newRow("feature even") << four(str("1280"), str("720"), str("30"), str("2")) << true << 1280 << 720 << 30
                                  << 2;
    QTest::newRow("integer nodes") << four(uintNode(1366), uintNode(768), uintNode(25), uintNode(1)) << true << 1366
                                   << 768 << 25 << 1;
    QTest::newRow("mixed nodes") << four(str("800"), uintNode(600), str("15"), uintNode(3)) << true << 800 << 600 << 15
                                 << 3;
    // Text is read like atoi: leading blanks and a plus sign are skipped, and reading stops at the
    // first character that is no digit. So " 1024px" gives 1024 and "24fps" gives 24.
    QTest::newRow("atoi digits") << four(str(" 1024px"), str("+576"), str("24fps"), str("1x")) << true << 1024 << 576
                                 << 24 << 1;
    // Read as they are: the pipeline's update() refuses what is 0 or less and bounds the top.
    QTest::newRow("high values as read") << four(str("99999"), uintNode(5000), str("240"), str("1")) << true << 99999
                                         << 5000 << 240 << 1;
    // Text without digits reads as 0 and a minus sign is kept. Neither makes the reader refuse the
    // answer; that is left to the pipeline's check.
    QTest::newRow("low values as read") << four(str("abc"), str("-5"), str("0"), str("1")) << true << 0 << -5 << 0 << 1;
    // The expected values are those of a 64-bit number taken as signed and then held to the range
    // of int. All ones become -1, which fits, while 1 << 40 is too large and ends at INT_MAX.
    QTest::newRow("huge integer") << four(uintNode(~0ull), uintNode(1ull << 40), uintNode(30), uintNode(1)) << true
                                  << -1 << INT_MAX << 30 << 1;

    // Missing or unreadable: the defaults stay.
    QTest::newRow("one missing") << bin(
        dict({{"casting_win_width", str("1280")}, {"casting_win_height", str("720")}, {"Framerate", str("30")}}))
                                 << false << 1920 << 1080 << 20 << 0;
    // Only text and integer nodes count. One node of another type refuses the whole answer: the
    // width stays 1920 although a good "1280" was there, so a half-applied size cannot occur.
    QTest::newRow("boolean node") << four(str("1280"), str("720"), str("30"), plist_new_bool(1)) << false << 1920
                                  << 1080 << 20 << 0;
    // The same four characters as the text "1280", but stored as data: the node's type decides,
    // not its bytes.
    QTest::newRow("data node") << four(plist_new_data("1280", 4), str("720"), str("30"), str("1")) << false << 1920
                               << 1080 << 20 << 0;
    QTest::newRow("real node") << four(str("1280"), str("720"), plist_new_real(30.0), str("1")) << false << 1920 << 1080
                               << 20 << 0;
    // The root is a dict here as well, but its only key is streams. The size keys are looked up at
    // the root, so the width inside the array is not found.
    QTest::newRow("array root") << streams(dict({{"casting_win_width", str("1")}})) << false << 1920 << 1080 << 20 << 0;
    QTest::newRow("empty") << QByteArray() << false << 1920 << 1080 << 20 << 0;
    QTest::newRow("not a plist") << QByteArray("{\"casting_win_width\":1280}") << false << 1920 << 1080 << 20 << 0;
    // A binary property list is read starting from the trailer in its last 32 bytes. The first 40
    // bytes still have a correct header but no trailer, so nothing can be parsed.
    QTest::newRow("cut short") << four(str("1280"), str("720"), str("30"), str("1")).left(40) << false << 1920 << 1080
                               << 20 << 0;
    // A body beyond the 4096 bytes read counts as no answer, even when it is a valid list.
    QByteArray big = bin(dict({{"casting_win_width", str("1280")},
                               {"casting_win_height", str("720")},
                               {"Framerate", str("30")},
                               {"feature", str("1")},
                               {"padding", plist_new_data(QByteArray(5000, 'x').constData(), 5000)}}));
    // Makes sure that the row tests the limit: the padding alone is 5000 bytes, so the serialized
    // list must be longer than the 4096 that are read.
    QVERIFY(big.size() > 5000);
    QTest::newRow("5000-byte body") << big << false << 1920 << 1080 << 20 << 0;
}

void TestRtspRules::videoAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    // Starts out with the defaults 1920, 1080, 20 and 0. For rows that are not applied, the
    // comparisons below prove that the reader left every field alone.
    CastSize cast;
    QCOMPARE(readVideoSetupAnswer(body, &cast), applied);
    QTEST(cast.width, "width");
    QTEST(cast.height, "height");
    QTEST(cast.framerate, "framerate");
    QTEST(cast.feature, "feature");
}

void TestRtspRules::audioAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("dataPort");
    QTest::addColumn<int>("controlPort");
    QTest::addColumn<int>("mousePort");
    QTest::addColumn<bool>("hasMouse");

    // The type entry plays no part in the result: the rows with text ports and with large ports
    // leave it out and are still read.
    QTest::newRow("all ports") << streams(dict({{"type", uintNode(96)},
                                                {"dataPort", uintNode(40000)},
                                                {"controlPort", uintNode(40001)},
                                                {"mousePort", uintNode(51050)}}))
                               << 40000 << 40001 << 51050 << true;
    QTest::newRow("no mouse port") << streams(dict({{"type", uintNode(96)}, {"dataPort", uintNode(40000)}})) << 40000
                                   << 0 << 0 << false;
    // Ports must be integer nodes, unlike the sizes in the video answer, so text gives 0.
    // hasMousePort only tells that the key was present, which is why it is true here with a port
    // of 0.
    QTest::newRow("ports as strings") << streams(dict({{"dataPort", str("40000")}, {"mousePort", str("51050")}})) << 0
                                      << 0 << 0 << true;
    // A port that does not fit becomes 0 instead of being cut to 16 bits. The all-ones value is
    // the telling one: cutting it would give 65535, yet 0 is expected. 65535 itself is still
    // accepted.
    QTest::newRow("ports beyond 16 bits") << streams(
        dict({{"dataPort", uintNode(65536)}, {"mousePort", uintNode(~0ull)}, {"controlPort", uintNode(65535)}}))
                                          << 0 << 65535 << 0 << true;
    QTest::newRow("at the root") << bin(dict({{"dataPort", uintNode(40000)}})) << 0 << 0 << 0 << false;
    QTest::newRow("streams not an array")
        << bin(dict({{"streams", dict({{"dataPort", uintNode(40000)}})}})) << 0 << 0 << 0 << false;
    // An array with no first item has to be noticed before that item is used.
    QTest::newRow("empty array") << bin(dict({{"streams", plist_new_array()}})) << 0 << 0 << 0 << false;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << false;
    QTest::newRow("garbage") << QByteArray("bplist00\xff\xff\xff") << 0 << 0 << 0 << false;
}

void TestRtspRules::audioAnswer()
{
    QFETCH(QByteArray, body);
    const AudioPorts ports = readAudioSetupAnswer(body);
    QTEST(ports.dataPort, "dataPort");
    QTEST(ports.controlPort, "controlPort");
    QTEST(ports.mousePort, "mousePort");
    QTEST(ports.hasMousePort, "hasMouse");
}

void TestRtspRules::optionsAnswer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("framerate");

    // The length is passed separately from the body so that rows can make the two disagree.
    auto answer = [](const QByteArray &length, const QByteArray &body) {
        return "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: " + length + "\r\n\r\n" + body;
    };
    // This text is exactly 78 bytes long. Several rows below keep "78" for bodies of other
    // lengths, which works because only a length of 0 changes how the body is read.
    const QByteArray size = "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1}";
    QTest::newRow("size") << answer("78", size) << true << true << 1280 << 720 << 30;
    QTest::newRow("no body") << answer("0", "") << true << false << 0 << 0 << 0;
    // A length of 0 switches the body off even though bytes follow it, whereas the 5 in the next
    // row does not cut the 78 bytes short.
    QTest::newRow("length 0 with a body") << answer("0", size) << true << false << 0 << 0 << 0;
    QTest::newRow("wrong length still read") << answer("5", size) << true << true << 1280 << 720 << 30;
    // Bit 0 of feature asks for the update, and 2 has it clear. The values then stay 0, while the
    // video SETUP reader hands out the size with feature 2 and leaves the bit to its caller.
    QTest::newRow("feature even") << answer(
        "78", "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":2}")
                                  << true << false << 0 << 0 << 0;
    // A framerate of 0 or less is replaced by 20 in this reader. The video SETUP reader returns
    // such a value as it is.
    QTest::newRow("framerate 0") << answer(
        "78", "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":0,\"feature\":1}")
                                 << true << true << 1280 << 720 << 20;
    QTest::newRow("framerate negative") << answer(
        "78", "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":-3,\"feature\":1}")
                                        << true << true << 1280 << 720 << 20;
    QTest::newRow("values as read") << answer(
        "78", "{\"casting_win_width\":100000,\"casting_win_height\":2,\"Framerate\":1000,\"feature\":1}")
                                    << true << true << 100000 << 2 << 1000;
    // Text is accepted in place of a number, and "x" becomes a height of 0. The answer still asks
    // for an update; updateTaken is what turns such a height down.
    QTest::newRow("text values") << answer(
        "78", "{\"casting_win_width\":\"1024\",\"casting_win_height\":\"x\",\"Framerate\":25,\"feature\":1}")
                                 << true << true << 1024 << 0 << 25;
    // A missing Framerate is not the same as a Framerate of 0: without the key there is no update
    // at all, and 20 is not filled in.
    QTest::newRow("one missing") << answer("78",
                                           "{\"casting_win_width\":1280,\"casting_win_height\":720,\"feature\":1}")
                                 << true << false << 0 << 0 << 0;
    QTest::newRow("bad JSON") << answer("78", "{\"casting_win_width\":1280,") << true << false << 0 << 0 << 0;
    QTest::newRow("JSON array") << answer("2", "[1,2]") << true << false << 0 << 0 << 0;
    // The explicit 8 is needed because the text begins with a zero byte, where a plain conversion
    // would stop. The reader stops at that byte, so the seven characters after it do not spoil the
    // JSON.
    QTest::newRow("body up to a zero byte")
        << answer("78", size + QByteArray("\0garbage", 8)) << true << true << 1280 << 720 << 30;
    // Without the empty line there is no place where a body starts, whatever Content-Length says.
    // A single byte received is already enough to count as answered.
    QTest::newRow("no empty line") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 78\r\n") << true << false << 0 << 0
                                   << 0;
    QTest::newRow("one byte") << QByteArray("x") << true << false << 0 << 0 << 0;
    QTest::newRow("nothing") << QByteArray() << false << false << 0 << 0 << 0;
}

void TestRtspRules::optionsAnswer()
{
    QFETCH(QByteArray, bytes);
    const OptionsAnswer a = readOptionsAnswer(bytes);
    QTEST(a.answered, "answered");
    QTEST(a.update, "update");
    QTEST(a.width, "width");
    QTEST(a.height, "height");
    QTEST(a.framerate, "framerate");
}

// What reaches the video pipeline from each answer: the session passes a SETUP answer's values on
// when feature bit 0 is set, an OPTIONS answer's when it asks for an update; the pipeline then
// ignores what is 0 or less and takes the rest as it is.
void TestRtspRules::receiverWishes_data()
{
    // The value columns hold raw text. For SETUP it goes into string nodes, for OPTIONS it is
    // pasted into JSON, so a text value there has to bring its own quotes, as in "\"x\"". The out
    // columns of rows that are not taken are fillers and are not compared.
    QTest::addColumn<bool>("setup");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QByteArray>("height");
    QTest::addColumn<QByteArray>("framerate");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("outWidth");
    QTest::addColumn<int>("outHeight");
    QTest::addColumn<int>("outFramerate");

    QTest::newRow("SETUP ordinary") << true << QByteArray("1280") << QByteArray("720") << QByteArray("30") << true
                                    << 1280 << 720 << 30;
    // The same 1280, 720 and 0 have different outcomes by route: from SETUP the 0 reaches
    // updateTaken, which refuses all three values, while the OPTIONS reader has already turned it
    // into 20.
    QTest::newRow("SETUP Framerate 0: the pipeline keeps its own")
        << true << QByteArray("1280") << QByteArray("720") << QByteArray("0") << false << 0 << 0 << 0;
    QTest::newRow("SETUP width abc: ignored")
        << true << QByteArray("abc") << QByteArray("720") << QByteArray("30") << false << 0 << 0 << 0;
    QTest::newRow("SETUP negative height: ignored")
        << true << QByteArray("1280") << QByteArray("-720") << QByteArray("30") << false << 0 << 0 << 0;
    QTest::newRow("SETUP 5000 at 240 fps: taken as it is")
        << true << QByteArray("5000") << QByteArray("720") << QByteArray("240") << true << 5000 << 720 << 240;
    QTest::newRow("SETUP small size kept")
        << true << QByteArray("8") << QByteArray("6") << QByteArray("1") << true << 8 << 6 << 1;
    QTest::newRow("OPTIONS Framerate 0: 20 frames a second")
        << false << QByteArray("1280") << QByteArray("720") << QByteArray("0") << true << 1280 << 720 << 20;
    QTest::newRow("OPTIONS height x: ignored")
        << false << QByteArray("1280") << QByteArray("\"x\"") << QByteArray("25") << false << 0 << 0 << 0;
    QTest::newRow("OPTIONS width abc: ignored")
        << false << QByteArray("\"abc\"") << QByteArray("720") << QByteArray("25") << false << 0 << 0 << 0;
    QTest::newRow("OPTIONS 5000 at 120 fps: taken as it is")
        << false << QByteArray("5000") << QByteArray("5000") << QByteArray("120") << true << 5000 << 5000 << 120;
}

void TestRtspRules::receiverWishes()
{
    QFETCH(bool, setup);
    QFETCH(QByteArray, width);
    QFETCH(QByteArray, height);
    QFETCH(QByteArray, framerate);
    int w = 0, h = 0, fps = 0;
    bool passedOn = false;
    if (setup) {
        CastSize cast;
        const QByteArray body = bin(dict({{"casting_win_width", str(width.constData())},
                                          {"casting_win_height", str(height.constData())},
                                          {"Framerate", str(framerate.constData())},
                                          {"feature", str("1")}}));
        QVERIFY(readVideoSetupAnswer(body, &cast));
        // Only bit 0 is tested, as the session does it, so other bits in feature would not matter.
        passedOn = cast.feature & 1;
        w = cast.width;
        h = cast.height;
        fps = cast.framerate;
    } else {
        const QByteArray json = "{\"casting_win_width\":" + width + ",\"casting_win_height\":" + height
                                + ",\"Framerate\":" + framerate + ",\"feature\":1}";
        const OptionsAnswer answer = readOptionsAnswer(
            "RTSP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        passedOn = answer.update;
        w = answer.width;
        h = answer.height;
        fps = answer.framerate;
    }
    // Holds for every row, refused ones included. This way a row with taken false shows a refusal
    // by updateTaken and not an answer that was never passed on.
    QVERIFY(passedOn);
    const bool taken = videostream::updateTaken(w, h, fps);
    QTEST(taken, "taken");
    if (taken) {
        QTEST(w, "outWidth");
        QTEST(h, "outHeight");
        QTEST(fps, "outFramerate");
    }
}

// The rows follow one rule. With a mouse port and a screen that is not extended, a sender is made
// whatever MouseEnable says; otherwise the cursor is drawn into the frames when MouseEnable is
// exactly 1. No row has both, since the pointer would then appear twice.
void TestRtspRules::pointer_data()
{
    QTest::addColumn<int>("mousePort");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("mouseEnable");
    QTest::addColumn<bool>("sender");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("mouse port: the receiver draws it") << 51050 << false << 1 << true << false;
    QTest::newRow("mouse port, MouseEnable 0") << 51050 << false << 0 << true << false;
    QTest::newRow("extended, MouseEnable 1: drawn into the frames") << 51050 << true << 1 << false << true;
    QTest::newRow("extended, MouseEnable 0: not shown") << 51050 << true << 0 << false << false;
    QTest::newRow("no mouse port, MouseEnable 1: drawn") << 0 << false << 1 << false << true;
    QTest::newRow("no mouse port, MouseEnable 0") << 0 << false << 0 << false << false;
    QTest::newRow("no mouse port, MouseEnable 2 is not 1") << 0 << false << 2 << false << false;
    QTest::newRow("extended without a port, MouseEnable 1") << 0 << true << 1 << false << true;
}

void TestRtspRules::pointer()
{
    QFETCH(int, mousePort);
    QFETCH(bool, extended);
    QFETCH(int, mouseEnable);
    const PointerChoice choice = pointerChoice(mousePort, extended, mouseEnable);
    QTEST(choice.makeSender, "sender");
    QTEST(choice.drawCursor, "drawn");
}

void TestRtspRules::leadingInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("1920") << 1920;
    QTest::newRow("blanks and tail") << QByteArray(" \t42\r\n") << 42;
    QTest::newRow("sign") << QByteArray("-7") << -7;
    QTest::newRow("no digits") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // Too large even for a signed 64-bit number, so the limit has to hold during parsing and not
    // just when the result is narrowed to int.
    QTest::newRow("saturates") << QByteArray("99999999999999999999") << INT_MAX;
    QTest::newRow("saturates low") << QByteArray("-99999999999999999999") << INT_MIN;
}

void TestRtspRules::leadingInt()
{
    QFETCH(QByteArray, text);
    // The prefix is needed: inside this class the plain name would mean the test slot itself.
    QTEST(rtsprules::leadingInt(text), "value");
}

void TestRtspRules::presentation_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<int>("value");
    // The frame must equal the screen given in presentation(), both in position and in size. Being
    // 40 pixels lower or starting one pixel to the right is enough for 0.
    const QRect full(0, 0, 1920, 1080);
    QTest::newRow("POWERPNT.EXE full screen") << "POWERPNT.EXE" << full << 1;
    QTest::newRow("lower case name") << "powerpnt.exe" << full << 0;
    QTest::newRow("wpp.exe") << "wpp.exe" << full << 1;
    QTest::newRow("wps.exe") << "wps.exe" << full << 1;
    QTest::newRow("linux wpp") << "wpp" << full << 1;
    QTest::newRow("linux wps") << "wps" << full << 1;
    QTest::newRow("smaller window") << "POWERPNT.EXE" << QRect(0, 0, 1920, 1040) << 0;
    QTest::newRow("moved window") << "wpp" << QRect(1, 0, 1920, 1080) << 0;
    QTest::newRow("other program") << "soffice.bin" << full << 0;
    QTest::newRow("no process") << "" << full << 0;
    // Names are compared whole and with their case, so the caller has to strip the directory
    // first.
    QTest::newRow("name with path") << "/opt/office/wpp" << full << 0;
}

void TestRtspRules::presentation()
{
    QFETCH(QString, exe);
    QFETCH(QRect, frame);
    QTEST(presentationValue(exe, frame, QSize(1920, 1080), presentationPrograms()), "value");
}

void TestRtspRules::randomAnswers()
{
    // Random and mutated bytes through every reader: never a crash, values always bounded.
    QRandomGenerator rng(20261217);
    // One valid input for each reader, so that mutated bytes get past the first format checks and
    // reach the code behind them. The generator's seed is fixed, which makes a failing round come
    // back on the next run.
    const QByteArray seeds[] = {
        bin(dict({{"casting_win_width", str("1280")},
                  {"casting_win_height", str("720")},
                  {"Framerate", str("30")},
                  {"feature", str("1")}})),
        streams(dict({{"type", uintNode(96)}, {"dataPort", uintNode(40000)}, {"mousePort", uintNode(51050)}})),
        QByteArray("RTSP/1.0 200 OK\r\nContent-Length: "
                   "78\r\n\r\n{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1}"),
    };
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        // Every fourth round uses pure noise of 0 to 199 bytes, the other 15000 a damaged seed. As
        // 3 and 4 share no factor, round % 3 still picks the three seeds equally often.
        if (round % 4 == 0) {
            bytes.resize(int(rng.bounded(200)));
            for (char &c : bytes)
                c = char(rng.bounded(256));
        } else {
            // The copy shares its data with the seed until the first write detaches it, so the
            // seeds stay intact for later rounds.
            bytes = seeds[round % 3];
            const int flips = 1 + int(rng.bounded(6));
            for (int i = 0; i < flips && !bytes.isEmpty(); ++i)
                bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
            // One damaged input in four is also cut. The + 1 makes the full length possible, and 0
            // gives an empty input.
            if (rng.bounded(4) == 0)
                bytes.truncate(int(rng.bounded(bytes.size() + 1)));
        }
        // What the pipeline takes from any answer is within its bounds.
        CastSize cast;
        // The size is judged only after a successful read. There is no upper limit to check, as
        // updateTaken lets high values through.
        if (readVideoSetupAnswer(bytes, &cast) && videostream::updateTaken(cast.width, cast.height, cast.framerate)) {
            QVERIFY(cast.width >= 1);
            QVERIFY(cast.height >= 1);
            QVERIFY(cast.framerate >= 1);
        }
        // Every reader gets every input, so each one also meets bytes meant for the other two
        // formats.
        const AudioPorts ports = readAudioSetupAnswer(bytes);
        QVERIFY(ports.dataPort >= 0 && ports.dataPort <= 65535);
        QVERIFY(ports.mousePort >= 0 && ports.mousePort <= 65535);
        OptionsAnswer o = readOptionsAnswer(bytes);
        // The framerate is at least 1 as soon as an update is asked for, because the reader
        // replaces lower values. Width and height have that guarantee only once updateTaken has
        // agreed.
        if (o.update) {
            QVERIFY(o.framerate >= 1);
            if (videostream::updateTaken(o.width, o.height, o.framerate))
                QVERIFY(o.width >= 1 && o.height >= 1);
        }
    }
}

// Creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestRtspRules)
#include "tst_rtsprules.moc"
