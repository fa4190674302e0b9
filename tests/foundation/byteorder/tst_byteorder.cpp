// The byte-order helpers as a table: every width in both orders, written into the middle of a
// buffer (nothing beside the value touched) and read back; a few values checked while compiling.
#include "foundation/byteorder.h"

#include <QtTest>

#include <array>

using namespace byteorder;

namespace {

// Turns the write through a pointer into a returned value, so that static_assert can check it. The
// array is initialised because a constexpr function before C++20 may not leave a variable
// uninitialised.
constexpr std::array<uint8_t, 4> bigEndian32(uint32_t value)
{
    std::array<uint8_t, 4> out{};
    putBe32(out.data(), value);
    return out;
}

// Eight different bytes, so a swapped or skipped one changes the result. The narrower reads use
// the first two or four.
constexpr uint8_t kWire[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Usable where a constant is needed.
static_assert(getBe16(kWire) == 0x0102);
// Here the first byte is the lowest: 0x02 shifted up by eight bits plus 0x01 gives 0x0201.
static_assert(getLe16(kWire) == 0x0201);
static_assert(getBe32(kWire) == 0x01020304u);
static_assert(getLe32(kWire) == 0x04030201u);
static_assert(getBe64(kWire) == 0x0102030405060708ull);
static_assert(getLe64(kWire) == 0x0807060504030201ull);
static_assert(bigEndian32(0xA1B2C3D4u)[0] == 0xA1 && bigEndian32(0xA1B2C3D4u)[3] == 0xD4);

// Picks the helper at run time, so one test body serves each row. The value is cut to the chosen
// width. Any width other than 16 or 32 is handled as 64 and writes eight bytes.
void put(int bits, bool big, uint8_t *out, quint64 value)
{
    switch (bits) {
    case 16:
        return big ? putBe16(out, uint16_t(value)) : putLe16(out, uint16_t(value));
    case 32:
        return big ? putBe32(out, uint32_t(value)) : putLe32(out, uint32_t(value));
    default:
        return big ? putBe64(out, value) : putLe64(out, value);
    }
}

// The counterpart of put(). Results are widened to 64 bits so that they compare directly with the
// value in the table.
quint64 get(int bits, bool big, const uint8_t *in)
{
    switch (bits) {
    case 16:
        return big ? getBe16(in) : getLe16(in);
    case 32:
        return big ? getBe32(in) : getLe32(in);
    default:
        return big ? getBe64(in) : getLe64(in);
    }
}

}  // namespace

class TestByteOrder : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        // The bytes column must hold exactly bits / 8 bytes, because roundTrip() sizes its buffer
        // from it.
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("big");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("LE16") << 16 << false << quint64(0x1234) << QByteArray::fromHex("3412");
        QTest::newRow("BE16") << 16 << true << quint64(0x1234) << QByteArray::fromHex("1234");
        QTest::newRow("LE16 type 257") << 16 << false << quint64(257) << QByteArray::fromHex("0101");
        // With the top bit set, a sign-extended result would differ from 0xFF80 once widened to 64
        // bits.
        QTest::newRow("BE16 high bit") << 16 << true << quint64(0xFF80) << QByteArray::fromHex("ff80");
        QTest::newRow("LE16 high bit") << 16 << false << quint64(0x80FF) << QByteArray::fromHex("ff80");
        QTest::newRow("LE32") << 32 << false << quint64(0x12345678) << QByteArray::fromHex("78563412");
        QTest::newRow("BE32") << 32 << true << quint64(0x12345678) << QByteArray::fromHex("12345678");
        QTest::newRow("BE32 all ones") << 32 << true << quint64(0xFFFFFFFF) << QByteArray::fromHex("ffffffff");
        QTest::newRow("LE32 high byte only") << 32 << false << quint64(0x80000000) << QByteArray::fromHex("00000080");
        // Zero still has to be written: a skipped byte would keep its 0xAA mark.
        QTest::newRow("BE32 zero") << 32 << true << quint64(0) << QByteArray::fromHex("00000000");
        QTest::newRow("LE64") << 64 << false << quint64(0x0102030405060708ull)
                              << QByteArray::fromHex("0807060504030201");
        QTest::newRow("BE64") << 64 << true << quint64(0x0102030405060708ull)
                              << QByteArray::fromHex("0102030405060708");
        // The value is 0x0000000580000000. Its low half has the top bit set, so sign extension
        // while joining two halves would destroy the 5 above it.
        QTest::newRow("LE64 time stamp") << 64 << false << ((quint64(5) << 32) | 0x80000000u)
                                         << QByteArray::fromHex("0000008005000000");
        QTest::newRow("BE64 high bits") << 64 << true << quint64(0xF0E0D0C0B0A09080ull)
                                        << QByteArray::fromHex("f0e0d0c0b0a09080");
    }
    void roundTrip()
    {
        QFETCH(int, bits);
        QFETCH(bool, big);
        QFETCH(quint64, value);
        QFETCH(QByteArray, bytes);
        // The value goes one byte into a buffer of marks: the marks around it stay, and reading
        // takes only the value's own bytes.
        QByteArray buffer(1 + bytes.size() + 1, char(0xAA));
        // The pointer stays valid because the buffer is not resized or modified through QByteArray
        // afterwards.
        auto *at = reinterpret_cast<uint8_t *>(buffer.data()) + 1;
        put(bits, big, at, value);
        // For BE16 with 0x1234 the buffer must read aa1234aa. Comparing as hexadecimal text makes
        // a failure readable.
        QCOMPARE(buffer.toHex(), (QByteArray(1, char(0xAA)) + bytes + QByteArray(1, char(0xAA))).toHex());
        QCOMPARE(get(bits, big, at), value);
    }
};

// No application object is created, since these tests need no event loop.
QTEST_APPLESS_MAIN(TestByteOrder)
#include "tst_byteorder.moc"
