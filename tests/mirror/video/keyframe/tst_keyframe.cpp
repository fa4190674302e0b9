// What one encoded frame puts on the wire: the stream header alone, then the key frame from its
// first start code; the whole frame once the header went; nothing but a rebuild when the key
// frame has no start code.
#include "mirror/video/keyframe.h"

#include <QtTest>

#include <vector>

class TestKeyFrame : public QObject
{
    Q_OBJECT
private slots:
    void plan_data()
    {
        QTest::addColumn<bool>("headerDue");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QByteArray>("sent");  // the frame message's payload
        QTest::addColumn<bool>("frameSent");
        QTest::addColumn<bool>("rebuild");
        const QByteArray sei = QByteArray::fromHex("0000010605ffee");
        const QByteArray idr = QByteArray::fromHex("00000001658888");
        QTest::newRow("four-byte code behind the SEI") << true << sei + idr << true << idr << true << false;
        QTest::newRow("four-byte code at 0") << true << idr << true << idr << true << false;
        QTest::newRow("four-byte code behind junk")
            << true << QByteArray::fromHex("ff12") + idr << true << idr << true << false;
        QTest::newRow("three-byte code only") << true << QByteArray::fromHex("ab0000016588") << true
                                              << QByteArray::fromHex("0000016588") << true << false;
        QTest::newRow("three-byte code at 0")
            << true << QByteArray::fromHex("0000016588") << true << QByteArray::fromHex("0000016588") << true << false;
        QTest::newRow("three-byte code behind the four-byte one")
            << true << QByteArray::fromHex("ff000000016500000106") << true << QByteArray::fromHex("000000016500000106")
            << true << false;
        QTest::newRow("four-byte code at the very end")
            << true << QByteArray::fromHex("ff00000001") << true << QByteArray::fromHex("00000001") << true << false;
        QTest::newRow("three-byte code at the very end")
            << true << QByteArray::fromHex("ff000001") << true << QByteArray::fromHex("000001") << true << false;
        QTest::newRow("no code: header alone, rebuild")
            << true << QByteArray::fromHex("0000020000ff01") << true << QByteArray() << false << true;
        QTest::newRow("code cut short: header alone, rebuild")
            << true << QByteArray::fromHex("ff0000") << true << QByteArray() << false << true;
        QTest::newRow("empty: header alone, rebuild") << true << QByteArray() << true << QByteArray() << false << true;
        // Once the header went, every frame goes whole, whatever it starts with.
        QTest::newRow("header sent: SEI kept") << false << sei + idr << false << sei + idr << true << false;
        QTest::newRow("header sent: no code") << false << QByteArray::fromHex("0000020000ff01") << false
                                              << QByteArray::fromHex("0000020000ff01") << true << false;
    }
    void plan()
    {
        QFETCH(bool, headerDue);
        QFETCH(QByteArray, frame);
        QFETCH(bool, header);
        QFETCH(QByteArray, sent);
        QFETCH(bool, frameSent);
        QFETCH(bool, rebuild);
        // The frame is copied to a buffer of its own size, so a read past its end shows under
        // the sanitizer.
        std::vector<uint8_t> bytes(frame.begin(), frame.end());
        const keyframe::Send send = keyframe::plan(headerDue, bytes.data(), int(bytes.size()));
        QCOMPARE(send.header, header);
        QCOMPARE(send.rebuild, rebuild);
        QCOMPARE(send.frameOffset >= 0, frameSent);
        if (frameSent) {
            QVERIFY(send.frameOffset + send.frameLength == int(bytes.size()));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()) + send.frameOffset, send.frameLength),
                     sent);
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyFrame)
#include "tst_keyframe.moc"
