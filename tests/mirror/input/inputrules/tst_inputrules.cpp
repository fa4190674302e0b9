/*
 * Checks the rules that turn eight-byte input records into decisions, pointer, key and touch
 * steps, and the rules that build the outgoing pointer datagram. The rules are fed plain values,
 * so no input is injected and no screen is needed. Most tests are tables: a _data slot lists the
 * rows and the slot of the same name runs them. Small helpers build records from bytes or hex and
 * turn step lists into text, so that a failed comparison can be read. Objects that remember
 * earlier input, such as the wheel's rest, the touch contacts or the line budget, are made afresh
 * for each row and fed in order.
 */
#include "mirror/input/inputrules.h"
#include "mirror/input/pointerimage.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

using namespace inputrules;

namespace {
// Takes ints so that a row can write 0xC0 or a computed byte without a cast; each is cut to eight
// bits. Every caller passes exactly eight values, one for each byte of a record.
InputEvent ev(std::initializer_list<int> bytes)
{
    InputEvent e;
    int i = 0;
    for (int b : bytes)
        e.bytes[size_t(i++)] = uint8_t(b);
    return e;
}

// The primary screen as given, and when extended a 1366x768 extended screen.
ScreenGeometry screens(const QSize &primary, const QPoint &origin, bool extended)
{
    ScreenGeometry g;
    g.width = primary.width();
    g.height = primary.height();
    g.origin = origin;
    g.extended = extended;
    g.extendedWidth = 1366;
    g.extendedHeight = 768;
    return g;
}

// Two hex digits make one byte, so sixteen digits fill the record. Longer input is cut at eight
// bytes, and shorter input leaves the remaining bytes as the new event had them.
InputEvent fromHex(const QByteArray &hex)
{
    InputEvent e;
    const QByteArray raw = QByteArray::fromHex(hex);
    std::copy_n(raw.constData(), std::min<int>(raw.size(), 8), e.bytes.begin());
    return e;
}

// One line per step, so that a wrong list shows which step went wrong.
QStringList describe(const Injections &steps)
{
    QStringList out;
    for (const Injection &s : steps) {
        switch (s.kind) {
        case Injection::Kind::PausePointer:
            out << QStringLiteral("pause");
            break;
        case Injection::Kind::ResumePointer:
            out << QStringLiteral("resume");
            break;
        case Injection::Kind::MoveTo:
            out << QStringLiteral("move %1,%2").arg(s.at.x()).arg(s.at.y());
            break;
        case Injection::Kind::Button:
            out << QStringLiteral("%1 %2").arg(s.down ? "press" : "release").arg(s.button);
            break;
        case Injection::Kind::Wheel:
            out << QStringLiteral("wheel %1").arg(s.steps);
            break;
        case Injection::Kind::Key:
            // The keysym is printed in lower-case hex without padding, so 0x41 reads "key 41 down"
            // and 0xFFE4 "key ffe4 down". Expected rows must be written the same way.
            out << QStringLiteral("key %1 %2").arg(s.keysym, 0, 16).arg(s.down ? "down" : "up");
            break;
        }
    }
    return out;
}

// One report per touch injection, "; " between them; each contact as "id down|up x,y".
QString describeTouch(const std::vector<TouchReport> &reports)
{
    QStringList out;
    for (const TouchReport &r : reports) {
        QStringList contacts;
        // Only the first r.count points belong to the report, so a report of one contact never
        // shows the second.
        for (int i = 0; i < r.count; ++i) {
            const platform::TouchPoint &p = r.points[size_t(i)];
            contacts << QStringLiteral("%1 %2 %3,%4")
                            .arg(p.id)
                            .arg(p.down ? "down" : "up")
                            .arg(p.position.x())
                            .arg(p.position.y());
        }
        out << contacts.join(QStringLiteral(" | "));
    }
    // No reports give an empty string, which is how a row states that a record touched nothing.
    return out.join(QStringLiteral("; "));
}

// A run of a line budget, written as events: "l<ms>" one line at that time, "f<ms>" a flush,
// "<n>*l<ms>" n lines at that time. Each event gives a token: a line "w" (written) or "x" (left
// out), behind "<count>/" when a count of lines left out goes out first; a flush the count it
// gives (0 for none). Repeated tokens are written "<n>*<token>".
QStringList expand(const QString &text)
{
    QStringList out;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For "41*l0" the star is at 2, so "l0" is appended 41 times. Without a star indexOf()
        // gives -1, and mid(star + 1) then takes the whole item once.
        const int star = item.indexOf(QLatin1Char('*'));
        const int times = star < 0 ? 1 : item.left(star).toInt();
        for (int i = 0; i < times; ++i)
            out << item.mid(star + 1);
    }
    return out;
}
}  // namespace

// Stands outside the unnamed namespace and spells the type in full because the macro specialises a
// global Qt template.
Q_DECLARE_METATYPE(inputrules::Decision)

class TestInputRules : public QObject
{
    Q_OBJECT
private slots:
    void decodeFields()
    {
        // Type 5 carries its fields high byte first: 0x03C0 is 960, 0x021C is 540, and the last
        // two bytes are the wheel.
        const InputEvent e = ev({5, 3, 0x03, 0xC0, 0x02, 0x1C, 0x00, 0x03});
        QCOMPARE(int(e.xBE()), 960);
        QCOMPARE(int(e.yBE()), 540);
        QCOMPARE(int(e.wheelBE()), 3);
        // The same point with the low byte first, as type 6 records carry it: C0 03 is again 960,
        // and 78 00 is a wheel amount of 120.
        const InputEvent l = ev({6, 2, 0xC0, 0x03, 0x1C, 0x02, 0x78, 0x00});
        QCOMPARE(int(l.xLE()), 960);
        QCOMPARE(int(l.yLE()), 540);
        QCOMPARE(int(l.wheelLE()), 120);
        // The key code is all of the last four bytes, high byte first, here 0x0000FFC4.
        const InputEvent k = ev({4, 1, 0, 0, 0x00, 0x00, 0xFF, 0xC4});
        QCOMPARE(k.code(), kKeysymF7);
        const InputEvent u = ev({3, 0, 0, 0, 0x00, 0x01, 0x00, 0xE9});
        QCOMPARE(int(u.unicodeUnit()), 0xE9);  // only the low 16 bits
    }

    // The rows pin the order of the checks: paused, disabled, the two special keys, and only then
    // whether to inject or to forward. Several rows meet more than one condition, so moving a
    // check in decide() changes their result.
    void decisionOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("extend");
        QTest::addColumn<bool>("service");
        QTest::addColumn<Decision>("expected");
        // Disabled, F7 and a running service all apply here as well, yet the pause decides.
        QTest::newRow("paused wins") << 4 << 0xFFC4u << true << false << false << true << Decision::DropPaused;
        QTest::newRow("disabled drops all") << 5 << 0u << false << false << false << false << Decision::DropDisabled;
        QTest::newRow("disabled drops F7")
            << 4 << 0xFFC4u << false << false << false << false << Decision::DropDisabled;
        // F7 is handled before the service is considered, so it toggles the keyboard even while
        // other keys are forwarded.
        QTest::newRow("F7 with service") << 4 << 0xFFC4u << false << true << false << true << Decision::ToggleKeyboard;
        QTest::newRow("BackSpace dropped")
            << 4 << 0xFF08u << false << true << false << false << Decision::DropBackSpace;
        QTest::newRow("no service: inject") << 5 << 0u << false << true << false << false << Decision::Inject;
        QTest::newRow("service: forward") << 5 << 0u << false << true << false << true << Decision::Forward;
        // The extended screen overrides the running service; the same record with extend off is
        // forwarded in the row above.
        QTest::newRow("service, extended: inject") << 5 << 0u << false << true << true << true << Decision::Inject;
        QTest::newRow("key A forwarded") << 4 << 0x41u << false << true << false << true << Decision::Forward;
        // Forwarding does not depend on knowing the type, so a record unknown to these rules still
        // reaches the service.
        QTest::newRow("unknown type forwarded") << 9 << 0u << false << true << false << true << Decision::Forward;
    }
    void decisionOrder()
    {
        QFETCH(int, type);
        QFETCH(uint, keysym);
        QFETCH(bool, paused);
        QFETCH(bool, enabled);
        QFETCH(bool, extend);
        QFETCH(bool, service);
        QFETCH(Decision, expected);
        // Splits the keysym into the record's last four bytes, high byte first: 0xFFC4 becomes 00
        // 00 FF C4. The shift binds tighter than the mask, so no inner brackets are needed.
        InputEvent e = ev({type, 1, 0, 0, int(keysym >> 24 & 0xFF), int(keysym >> 16 & 0xFF), int(keysym >> 8 & 0xFF),
                           int(keysym & 0xFF)});
        QCOMPARE(decide(e, paused, enabled, extend, service), expected);
    }

    // F7 records by their action (0 released, else pressed) and whether each toggles the
    // on-screen keyboard.
    void keyboardKeyStrokes_data()
    {
        QTest::addColumn<QVector<int>>("actions");
        QTest::addColumn<QVector<bool>>("toggles");
        // The press toggles and the release that follows belongs to the same stroke, so it must
        // not toggle the keyboard back.
        QTest::newRow("press and release: one toggle") << QVector<int>{1, 0} << QVector<bool>{true, false};
        QTest::newRow("two strokes") << QVector<int>{1, 0, 1, 0} << QVector<bool>{true, false, true, false};
        // A release with no press before it counts as a stroke of its own; otherwise a sender that
        // reports releases only could never open the keyboard.
        QTest::newRow("releases only") << QVector<int>{0, 0} << QVector<bool>{true, true};
        // Action 2 counts as a press like 1, and a second press toggles although no release came
        // between.
        QTest::newRow("presses only") << QVector<int>{1, 2} << QVector<bool>{true, true};
        // The lone release leaves nothing behind: the press after it toggles, and only that
        // press's own release is swallowed.
        QTest::newRow("lone release, then a stroke") << QVector<int>{0, 1, 0} << QVector<bool>{true, true, false};
    }
    void keyboardKeyStrokes()
    {
        QFETCH(QVector<int>, actions);
        QFETCH(QVector<bool>, toggles);
        // One object takes the whole row, since whether a release toggles depends on the press it
        // remembers.
        KeyboardKeyStroke key;
        QVector<bool> got;
        for (int action : actions)
            got << key.feed(ev({4, action, 0, 0, 0, 0, 0xFF, 0xC4}));
        QCOMPARE(got, toggles);
    }

    void mapping_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QPoint>("rounded");
        QTest::addColumn<QPoint>("truncated");
        QTest::newRow("1080p centre") << 960 << 540 << 1920 << 1080 << false << QPoint(960, 540) << QPoint(960, 540);
        QTest::newRow("4k centre") << 960 << 540 << 3840 << 2160 << false << QPoint(1920, 1080) << QPoint(1920, 1080);
        // 1 * 1366 / 1920 and 1 * 768 / 1080 are both 0.71, which rounds to 1 and truncates to 0.
        // This row would catch the two functions being swapped.
        QTest::newRow("1366 rounds up") << 1 << 1 << 1366 << 768 << false << QPoint(1, 1) << QPoint(0, 0);
        // 1919 * 1366 / 1920 is 1365.29 and 1079 * 768 / 1080 is 767.29, so both ways end on the
        // screen's last pixel.
        QTest::newRow("1366 far corner") << 1919 << 1079 << 1366 << 768 << false << QPoint(1365, 767)
                                         << QPoint(1365, 767);
        // 3 * 1366 / 1920 is 2.13, so rounding and truncating agree on 2.
        QTest::newRow("1366 half rounds") << 3 << 3 << 1366 << 768 << false << QPoint(2, 2) << QPoint(2, 2);
        // Extended screen 1366 x 768 to the right of a 1920 x 1080 primary.
        QTest::newRow("extended origin") << 0 << 0 << 1920 << 1080 << true << QPoint(1920, 0) << QPoint(1920, 0);
        // The point is scaled to the extended screen's own size and then moved right by the
        // primary's width: 960 * 1366 / 1920 is 683, and 1920 + 683 is 2603. Vertically, 540 * 768
        // / 1080 is 384.
        QTest::newRow("extended centre") << 960 << 540 << 1920 << 1080 << true << QPoint(2603, 384)
                                         << QPoint(2603, 384);
        QTest::newRow("extended rounding") << 1 << 1 << 1920 << 1080 << true << QPoint(1921, 1) << QPoint(1920, 0);
    }
    void mapping()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, extended);
        QFETCH(QPoint, rounded);
        QFETCH(QPoint, truncated);
        // The origin keeps its default here; a primary screen whose corner lies elsewhere is
        // covered by mouseRecordSteps().
        ScreenGeometry g;
        g.width = w;
        g.height = h;
        g.extended = extended;
        g.extendedWidth = 1366;
        g.extendedHeight = 768;
        QCOMPARE(mapRounded(x, y, g), rounded);
        QCOMPARE(mapTruncated(x, y, g), truncated);
    }

    // Wire coordinates past the receiver's 1920 x 1080 space are held at its edge: no overflow,
    // no point off the screen (a value of 32769 or more once overflowed the product).
    void mappingClampsWireValues_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("65535 both") << 65535 << 65535 << QPoint(3840, 2160);
        QTest::newRow("32769 x") << 32769 << 0 << QPoint(3840, 0);
        QTest::newRow("just past") << 1921 << 1081 << QPoint(3840, 2160);
        // 1920 and 1080 are themselves accepted values and map to the full width and height, so
        // everything beyond them gives this same point.
        QTest::newRow("edge") << 1920 << 1080 << QPoint(3840, 2160);
        QTest::newRow("negative") << -5 << -1 << QPoint(0, 0);
    }
    void mappingClampsWireValues()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QPoint, expected);
        ScreenGeometry g;
        g.width = 3840;
        g.height = 2160;
        QCOMPARE(mapTruncated(x, y, g), expected);
        QCOMPARE(mapRounded(x, y, g), expected);
        // The same inputs on an extended screen must stay inside its span, from 3840 to 5206
        // across and from 0 to 768 down.
        g.extended = true;
        g.extendedWidth = 1366;
        g.extendedHeight = 768;
        const QPoint ext = mapTruncated(x, y, g);
        QVERIFY(ext.x() >= 3840 && ext.x() <= 3840 + 1366);
        QVERIFY(ext.y() >= 0 && ext.y() <= 768);
    }

    void absoluteCoordinates()
    {
        int dx = 0, dy = 0;
        // The scale runs from 0 at the first pixel to 65535 at the last, hence the division by the
        // size less one. 960 * 65535 / 1919 is 32784.57 and 540 * 65535 / 1079 is 32797.87; both
        // are cut, not rounded.
        toAbsolute(960, 540, 1920, 1080, &dx, &dy);
        QCOMPARE(dx, 32784);
        QCOMPARE(dy, 32797);
        // The product is taken in 64 bits: a wide extended layout does not overflow.
        toAbsolute(40000, 40000, 7680, 4320, &dx, &dy);
        // 40000 * 65535 is 2621400000, more than a 32-bit int can hold, while the quotient fits
        // again.
        QCOMPARE(dx, int(int64_t(40000) * 65535 / 7679));
        QCOMPARE(dy, int(int64_t(40000) * 65535 / 4319));
        // Every pixel survives the trip through absolute coordinates.
        for (int w : {1024, 1366, 1920, 2560, 3840}) {
            for (int x = 0; x < w; ++x) {
                toAbsolute(x, 0, w, 1080, &dx, &dy);
                // The cut in toAbsolute() has to be made good on the way back. For x = 960 at
                // width 1920, 32784 * 1919 / 65535 is 959.98, which plain truncation would turn
                // into 959.
                QCOMPARE(absoluteToPixel(dx, w), x);
            }
        }
    }

    // The two record types number their actions differently: action 0 releases the left button in
    // type 5 but presses it in type 6. A change to one table must not be copied to the other.
    void mouseTables_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("data");
        // The flags are a sum of bits, and 0x8000 is in each valid row. Move adds 1, left down 2
        // and left up 4, so moving with the left button going up is 0x8005.
        QTest::newRow("5/0 move+left up") << 5 << 0 << 0 << true << 0x8005u << 0;
        QTest::newRow("5/1 left down") << 5 << 1 << 0 << true << 0x8002u << 0;
        QTest::newRow("5/2 middle click") << 5 << 2 << 0 << true << 0x8060u << 0;
        QTest::newRow("5/3 move") << 5 << 3 << 0 << true << 0x8001u << 0;
        QTest::newRow("5/4 right click") << 5 << 4 << 0 << true << 0x8018u << 0;
        QTest::newRow("5/5 left click") << 5 << 5 << 0 << true << 0x8006u << 0;
        // Type 5 sends a count, and each count is worth 25: 3 * 25 is 75. Action 16 gives the same
        // amount with a minus sign.
        QTest::newRow("5/8 wheel +75") << 5 << 8 << 3 << true << 0x8800u << 75;
        QTest::newRow("5/16 wheel -75") << 5 << 16 << 3 << true << 0x8800u << -75;
        QTest::newRow("5/6 nothing") << 5 << 6 << 0 << false << 0u << 0;
        QTest::newRow("6/0 move+left down") << 6 << 0 << 0 << true << 0x8003u << 0;
        QTest::newRow("6/1 move+left up") << 6 << 1 << 0 << true << 0x8005u << 0;
        QTest::newRow("6/2 move") << 6 << 2 << 0 << true << 0x8001u << 0;
        QTest::newRow("6/4 move+right down") << 6 << 4 << 0 << true << 0x8009u << 0;
        QTest::newRow("6/8 move+right up") << 6 << 8 << 0 << true << 0x8011u << 0;
        // Type 6 sends the amount itself, so 120 stays 120. Its wheel flags also hold the move
        // bit, which is why mouseRecordSteps() expects a move before the wheel step.
        QTest::newRow("6/16 wheel +w") << 6 << 16 << 120 << true << 0x8801u << 120;
        QTest::newRow("6/3 wheel -w") << 6 << 3 << 120 << true << 0x8801u << -120;
        QTest::newRow("6/5 nothing") << 6 << 5 << 0 << false << 0u << 0;
    }
    void mouseTables()
    {
        QFETCH(int, type);
        QFETCH(int, action);
        QFETCH(int, wheel);
        QFETCH(bool, valid);
        QFETCH(uint, flags);
        QFETCH(int, data);
        const MouseAction a =
            type == 5 ? mouseAction(uint8_t(action), uint16_t(wheel)) : mouseAction2(uint8_t(action), uint16_t(wheel));
        QCOMPARE(a.valid, valid);
        // For an action that is not listed only valid is checked; flags and data have no agreed
        // value then.
        if (valid) {
            QCOMPARE(a.flags, uint32_t(flags));
            QCOMPARE(a.data, data);
        }
    }

    void pauseMasks()
    {
        // A click carrying down and up pauses and resumes at once; a move does neither.
        QVERIFY(mouseAction(5, 0).flags & kButtonDownMask);
        QVERIFY(mouseAction(5, 0).flags & kButtonUpMask);
        QVERIFY(!(mouseAction(3, 0).flags & (kButtonDownMask | kButtonUpMask)));
        QVERIFY(mouseAction(1, 0).flags & kButtonDownMask);
        QVERIFY(!(mouseAction(1, 0).flags & kButtonUpMask));
        // The masks serve the type 6 table too: action 8 is 0x8011, and its 0x10 is the right
        // button going up.
        QVERIFY(mouseAction2(8, 0).flags & kButtonUpMask);
    }

    // One mouse record, one call: the exact steps, the pointer sender's pause and resume among
    // them. The primary screen is 1920 x 1080 at 0, 0 unless the row says otherwise; the
    // extended screen is 1366 x 768 to its right.
    void mouseRecordSteps_data()
    {
        // The order within a record is fixed: pause and resume first, then the move, then the
        // button or the wheel. A button step that came before the move would act at the old
        // position.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QSize>("primary");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QStringList>("steps");
        const QSize hd(1920, 1080);
        const QPoint zero;
        QTest::newRow("5/3 move") << QByteArray("050303c0021c0000") << hd << zero << false
                                  << QStringList{"move 960,540"};
        // The record carries 960,540, but action 1 has no move bit, so the button goes down
        // wherever the pointer already is.
        QTest::newRow("5/1 left down: pause, no move")
            << QByteArray("050103c0021c0000") << hd << zero << false << QStringList{"pause", "press 1"};
        QTest::newRow("5/0 move, left up: resume first") << QByteArray("050003c0021c0000") << hd << zero << false
                                                         << QStringList{"resume", "move 960,540", "release 1"};
        // A click holds both a down and an up bit, so pause and resume both come out, and both
        // precede the press and release.
        QTest::newRow("5/5 left click") << QByteArray("050503c0021c0000") << hd << zero << false
                                        << QStringList{"pause", "resume", "press 1", "release 1"};
        QTest::newRow("5/4 right click") << QByteArray("050403c0021c0000") << hd << zero << false
                                         << QStringList{"pause", "resume", "press 3", "release 3"};
        QTest::newRow("5/2 middle click") << QByteArray("050203c0021c0000") << hd << zero << false
                                          << QStringList{"pause", "resume", "press 2", "release 2"};
        // 5 * 25 is 125, one notch of 120 with 5 left over.
        QTest::newRow("5/8 wheel 5 counts: one notch")
            << QByteArray("0508000000000005") << hd << zero << false << QStringList{"wheel 1"};
        // 3 * 25 is 75, less than a notch: the list is empty, and not a wheel step of 0.
        QTest::newRow("5/8 wheel 3 counts: below a notch")
            << QByteArray("0508000000000003") << hd << zero << false << QStringList{};
        // 0x18 is 24, and 24 * 25 is 600, which makes five notches; action 16 turns them negative.
        QTest::newRow("5/16 wheel 24 counts")
            << QByteArray("0510000000000018") << hd << zero << false << QStringList{"wheel -5"};
        QTest::newRow("5/6 not listed") << QByteArray("050603c0021c0000") << hd << zero << false << QStringList{};
        QTest::newRow("6/0 move, left down")
            << QByteArray("0600c0031c020000") << hd << zero << false << QStringList{"pause", "move 960,540", "press 1"};
        QTest::newRow("6/1 move, left up") << QByteArray("0601c0031c020000") << hd << zero << false
                                           << QStringList{"resume", "move 960,540", "release 1"};
        QTest::newRow("6/4 move, right down")
            << QByteArray("0604c0031c020000") << hd << zero << false << QStringList{"pause", "move 960,540", "press 3"};
        QTest::newRow("6/8 move, right up") << QByteArray("0608c0031c020000") << hd << zero << false
                                            << QStringList{"resume", "move 960,540", "release 3"};
        // F0 00 with the low byte first is 240, two notches. The zero coordinates are obeyed as a
        // real move, since the flags hold the move bit.
        QTest::newRow("6/16 wheel +240") << QByteArray("061000000000f000") << hd << zero << false
                                         << QStringList{"move 0,0", "wheel 2"};
        QTest::newRow("6/3 wheel -120") << QByteArray("0603000000007800") << hd << zero << false
                                        << QStringList{"move 0,0", "wheel -1"};
        QTest::newRow("6/5 not listed") << QByteArray("0605c0031c020000") << hd << zero << false << QStringList{};
        // The primary screen's corner is added; type 6 rounds where type 5 truncates.
        QTest::newRow("6/2 rounds, primary at 100,50") << QByteArray("0602010001000000") << QSize(1366, 768)
                                                       << QPoint(100, 50) << false << QStringList{"move 101,51"};
        // Wire point 1,1 scales to 0.71, which is cut to 0, so only the corner 100,50 remains. The
        // type 6 row above rounds it to 1 and lands on 101,51.
        QTest::newRow("5/3 truncates, primary at 100,50") << QByteArray("0503000100010000") << QSize(1366, 768)
                                                          << QPoint(100, 50) << false << QStringList{"move 100,50"};
        QTest::newRow("5/3 on the extended screen")
            << QByteArray("050303c0021c0000") << hd << zero << true << QStringList{"move 2603,384"};
        QTest::newRow("a key record is no mouse record")
            << QByteArray("0401000000000041") << hd << zero << false << QStringList{};
    }
    void mouseRecordSteps()
    {
        QFETCH(QByteArray, record);
        QFETCH(QSize, primary);
        QFETCH(QPoint, origin);
        QFETCH(bool, extended);
        QFETCH(QStringList, steps);
        const ScreenGeometry g = screens(primary, origin, extended);
        // A new accumulator for each row keeps the rest of one wheel row from adding to the next.
        WheelAccumulator wheel;
        QCOMPARE(describe(mouseRecord(fromHex(record), g, &wheel)), steps);
    }

    // The wheel's amount below a notch is kept between records: the second 75 makes a step.
    void mouseRecordWheelCarries()
    {
        // A default geometry is enough, because a type 5 wheel record does not move the pointer.
        WheelAccumulator wheel;
        const InputEvent e = fromHex("0508000000000003");
        QCOMPARE(describe(mouseRecord(e, ScreenGeometry(), &wheel)), QStringList{});
        QCOMPARE(describe(mouseRecord(e, ScreenGeometry(), &wheel)), QStringList{"wheel 1"});
        // 75 + 75 is 150: one notch of 120 goes out and 30 stays for the next record.
        QCOMPARE(wheel.rest(), 30);
    }

    void keyRecordSteps_data()
    {
        // An empty list means that the key is not allowed and nothing is pressed. Otherwise a
        // record gives one step, up for action 0 and down for any other action.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("A down") << QByteArray("0401000000000041") << QStringList{"key 41 down"};
        QTest::newRow("A up") << QByteArray("0400000000000041") << QStringList{"key 41 up"};
        QTest::newRow("any other action presses") << QByteArray("0407000000000041") << QStringList{"key 41 down"};
        QTest::newRow("Control_R up") << QByteArray("040000000000ffe4") << QStringList{"key ffe4 up"};
        // The step names the key to press, which can differ from the keysym on the wire;
        // keyTranslation() lists more such pairs.
        QTest::newRow("KP_Space presses space") << QByteArray("040100000000ff80") << QStringList{"key 20 down"};
        QTest::newRow("KP_F1 presses F1") << QByteArray("040100000000ff91") << QStringList{"key ffbe down"};
        QTest::newRow("KP_Home stays the keypad's") << QByteArray("040100000000ff95") << QStringList{"key ff95 down"};
        QTest::newRow("0xFE03 not allowed") << QByteArray("040100000000fe03") << QStringList{};
        QTest::newRow("DEL 0x7F not allowed") << QByteArray("040100000000007f") << QStringList{};
        // The whole 32-bit code is compared. Looking at the low 16 bits alone would take 0x10041
        // for 0x41 and type an A.
        QTest::newRow("0x10041 is not A") << QByteArray("0401000000010041") << QStringList{};
    }
    void keyRecordSteps()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, steps);
        QCOMPARE(describe(keyRecord(fromHex(record))), steps);
    }

    // Amounts below a notch add up across records; one record scrolls at most a few steps.
    void wheel_data()
    {
        QTest::addColumn<QList<int>>("data");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("none") << QList<int>{0} << QList<int>{0};
        QTest::newRow("one notch") << QList<int>{120} << QList<int>{1};
        QTest::newRow("two notches") << QList<int>{240} << QList<int>{2};
        QTest::newRow("-360") << QList<int>{-360} << QList<int>{-3};
        // The running sum is 75, 150, 105, 180: the second and fourth pass a notch and leave 30
        // and 60.
        QTest::newRow("75 twice makes one") << QList<int>{75, 75, 75, 75} << QList<int>{0, 1, 0, 1};
        // Division goes towards zero, so -75 gives no step yet and -150 gives one, the mirror
        // image of the positive case.
        QTest::newRow("-75 twice") << QList<int>{-75, -75} << QList<int>{0, -1};
        // The rest carries its sign, so turning back cancels it: 75, 0, 75 never reaches a notch.
        QTest::newRow("small, back and forth") << QList<int>{75, -75, 75} << QList<int>{0, 0, 0};
        QTest::newRow("25 x 5") << QList<int>{25, 25, 25, 25, 25} << QList<int>{0, 0, 0, 0, 1};
        // What lies above the cap is thrown away, not saved: the 120 that follows gives a single
        // step, where a saved remainder of thousands of notches would give another full burst.
        QTest::newRow("count 65535 is capped") << QList<int>{25 * 65535, 120} << QList<int>{kMaxWheelStepsPerRecord, 1};
        QTest::newRow("-25 x 65535 capped") << QList<int>{-25 * 65535} << QList<int>{-kMaxWheelStepsPerRecord};
        QTest::newRow("amount 65535 capped") << QList<int>{65535} << QList<int>{kMaxWheelStepsPerRecord};
    }
    void wheel()
    {
        QFETCH(QList<int>, data);
        QFETCH(QList<int>, steps);
        // One accumulator for the whole row, as the rest below a notch is exactly what the rows
        // examine.
        WheelAccumulator acc;
        QList<int> got;
        for (int d : data)
            got << acc.feed(d);
        QCOMPARE(got, steps);
    }

    // A key is allowed in one of two ways: as a printable character, which has no table entry in
    // these rows, or through the table, which gives a virtual key and an extended flag. Keysyms
    // that fail both, such as DEL or Super_R, are refused.
    void keyAllowList_data()
    {
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<bool>("printable");
        QTest::addColumn<bool>("inTable");
        QTest::addColumn<int>("vk");
        QTest::addColumn<bool>("extended");
        QTest::newRow("A") << 0x41u << true << false << 0 << false;
        QTest::newRow("space") << 0x20u << true << false << 0 << false;
        QTest::newRow("eacute") << 0xE9u << true << false << 0 << false;
        QTest::newRow("DEL 0x7F") << 0x7Fu << false << false << 0 << false;
        // Both Control keys share virtual key 0x11, so the extended flag alone tells right from
        // left. Delete and KP_Delete below share 0x2E in the same manner.
        QTest::newRow("Control_R") << 0xFFE4u << false << true << 0x11 << true;
        QTest::newRow("Control_L") << 0xFFE3u << false << true << 0x11 << false;
        QTest::newRow("Delete") << 0xFFFFu << false << true << 0x2E << true;
        QTest::newRow("KP_Delete") << 0xFF9Fu << false << true << 0x2E << false;
        QTest::newRow("F1") << 0xFFBEu << false << true << 0x70 << false;
        // The function keys run on without a gap: F24 lies 23 after F1, both as a keysym (0xFFBE
        // to 0xFFD5) and as a virtual key (0x70 to 0x87).
        QTest::newRow("F24") << 0xFFD5u << false << true << 0x87 << false;
        QTest::newRow("KP_9") << 0xFFB9u << false << true << 0x69 << false;
        QTest::newRow("KP_F4") << 0xFF94u << false << true << 0x73 << false;
        QTest::newRow("KP_Divide") << 0xFFAFu << false << true << 0x6F << true;
        QTest::newRow("0xFE03 absent") << 0xFE03u << false << false << 0 << false;
        QTest::newRow("Super_R absent") << 0xFFECu << false << false << 0 << false;
    }
    void keyAllowList()
    {
        QFETCH(uint, keysym);
        QFETCH(bool, printable);
        QFETCH(bool, inTable);
        QFETCH(int, vk);
        QFETCH(bool, extended);
        QCOMPARE(isPrintableKeysym(keysym), printable);
        KeyEntry entry{};
        QCOMPARE(lookupKey(keysym, &entry), inTable);
        // The entry means something only after a successful lookup, so rows outside the table
        // leave vk and extended unchecked.
        if (inTable) {
            QCOMPARE(int(entry.virtualKey), vk);
            QCOMPARE(entry.extended, extended);
        }
    }

    // Adding or removing a table row means changing this number as well.
    void keyTableHasEveryRow() { QCOMPARE(keyTableSize(), 88); }

    // What each kind of row presses: the key its virtual key stands for, not the wire keysym.
    void keyTranslation_data()
    {
        // A pressed value of 0 means that the wire keysym is not allowed. The other rows either
        // stay as they are or become the ordinary key that does the same.
        QTest::addColumn<uint>("wire");
        QTest::addColumn<uint>("pressed");
        QTest::newRow("a as it is") << 0x61u << 0x61u;
        QTest::newRow("eacute as it is") << 0xE9u << 0xE9u;
        QTest::newRow("KP_Space -> space") << 0xFF80u << 0x20u;
        QTest::newRow("KP_Tab -> Tab") << 0xFF89u << 0xFF09u;
        QTest::newRow("KP_Enter stays the keypad's") << 0xFF8Du << 0xFF8Du;
        QTest::newRow("Return") << 0xFF0Du << 0xFF0Du;
        // The keypad's function keys become the main ones, 0xFF91 to 0xFFBE, and so on up to
        // KP_F4.
        QTest::newRow("KP_F1 -> F1") << 0xFF91u << 0xFFBEu;
        QTest::newRow("KP_F4 -> F4") << 0xFF94u << 0xFFC1u;
        QTest::newRow("Clear") << 0xFF0Bu << 0xFF0Bu;
        QTest::newRow("KP_Begin -> Clear") << 0xFF9Du << 0xFF0Bu;
        QTest::newRow("Select") << 0xFF60u << 0xFF60u;
        QTest::newRow("Execute") << 0xFF62u << 0xFF62u;
        QTest::newRow("Print") << 0xFF61u << 0xFF61u;
        QTest::newRow("Kanji") << 0xFF21u << 0xFF21u;
        QTest::newRow("Kana_Shift") << 0xFF2Eu << 0xFF2Eu;
        QTest::newRow("Break") << 0xFF6Bu << 0xFF6Bu;
        QTest::newRow("F13") << 0xFFCAu << 0xFFCAu;
        QTest::newRow("F24") << 0xFFD5u << 0xFFD5u;
        QTest::newRow("Home") << 0xFF50u << 0xFF50u;
        QTest::newRow("KP_Home") << 0xFF95u << 0xFF95u;
        QTest::newRow("Delete") << 0xFFFFu << 0xFFFFu;
        // Shares its virtual key with Delete, so the way back must also heed the extended flag or
        // the keypad's key would turn into the other one.
        QTest::newRow("KP_Delete") << 0xFF9Fu << 0xFF9Fu;
        QTest::newRow("KP_5") << 0xFFB5u << 0xFFB5u;
        QTest::newRow("Shift_R") << 0xFFE2u << 0xFFE2u;
        QTest::newRow("Control_R") << 0xFFE4u << 0xFFE4u;
        QTest::newRow("Alt_R") << 0xFFEAu << 0xFFEAu;
        QTest::newRow("Super_L") << 0xFFEBu << 0xFFEBu;
        QTest::newRow("KP_Divide") << 0xFFAFu << 0xFFAFu;
        QTest::newRow("Super_R: not allowed") << 0xFFECu << 0u;
        QTest::newRow("DEL 0x7F: not allowed") << 0x7Fu << 0u;
    }
    void keyTranslation()
    {
        QFETCH(uint, wire);
        QFETCH(uint, pressed);
        QCOMPARE(uint(keysymToPress(wire)), pressed);
    }
    // Every row of the table presses some key.
    void everyRowPressesAKey()
    {
        int rows = 0;
        // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
        // loop would not end.
        for (uint32_t sym = 0xFF00; sym <= 0xFFFF; ++sym) {
            KeyEntry e{};
            if (!lookupKey(sym, &e))
                continue;
            ++rows;
            // A result of 0 would mean a row that is allowed but presses nothing; the message
            // names its keysym in hex.
            QVERIFY2(keysymForKey(e) != 0, qPrintable(QString::number(sym, 16)));
        }
        // Ties the scan to the table's size, so a row whose keysym lies outside 0xFF00 to 0xFFFF
        // shows up as a difference.
        QCOMPARE(rows, keyTableSize());
    }

    void surrogatePairs_data()
    {
        // Each unit gives one result: the finished character, or 0 when there is nothing to type
        // yet or at all.
        QTest::addColumn<QList<int>>("units");
        QTest::addColumn<QList<uint>>("typed");
        QTest::newRow("plain") << QList<int>{0x41, 0x4E2D} << QList<uint>{0x41, 0x4E2D};
        // The high half is held and gives 0; the low half completes it: 0x10000 + (0x3D << 10) +
        // 0x200 is 0x1F600.
        QTest::newRow("emoji") << QList<int>{0xD83D, 0xDE00} << QList<uint>{0, 0x1F600};
        QTest::newRow("lone low") << QList<int>{0xDE00, 0x41} << QList<uint>{0, 0x41};
        // The waiting high half is dropped without a trace, and the letter after it is typed
        // normally.
        QTest::newRow("lone high then letter") << QList<int>{0xD83D, 0x41} << QList<uint>{0, 0x41};
        // A second high half replaces the first, so the low half joins 0xD83C: 0x10000 + (0x3C <<
        // 10) + 0x389 is 0x1F389.
        QTest::newRow("high, high, low") << QList<int>{0xD83D, 0xD83C, 0xDF89} << QList<uint>{0, 0, 0x1F389};
        QTest::newRow("max") << QList<int>{0xDBFF, 0xDFFF} << QList<uint>{0, 0x10FFFF};
    }
    void surrogatePairs()
    {
        QFETCH(QList<int>, units);
        QFETCH(QList<uint>, typed);
        Utf16Joiner j;
        QList<uint> got;
        for (int u : units)
            got << j.feed(uint16_t(u));
        QCOMPARE(got, typed);
    }

    // A burst that outruns the spare keys: the injector frees `free` keys before each drain (a
    // character it refuses, 0, costs none). Values from 0x10000 are other records (a key, a
    // click), injected at once when their turn comes. Everything comes out in order, none lost,
    // and nothing overtakes a character that waits.
    void inputQueue_data()
    {
        QTest::addColumn<QList<uint>>("burst");
        QTest::addColumn<QList<int>>("freeBeforeDrain");
        QTest::addColumn<QList<uint>>("injected");
        QTest::addColumn<QList<int>>("waitingAfter");
        QTest::newRow("keys free: typed at once")
            << QList<uint>{1, 2, 3} << QList<int>{3} << QList<uint>{1, 2, 3} << QList<int>{0};
        // Two free keys type 1 and 2, leaving three. With none free nothing changes, one free key
        // types 3, and the last drain has more keys than it needs and empties the queue.
        QTest::newRow("busy: the rest waits, in order") << QList<uint>{1, 2, 3, 4, 5} << QList<int>{2, 0, 1, 5}
                                                        << QList<uint>{1, 2, 3, 4, 5} << QList<int>{3, 3, 2, 0};
        // The refused character is removed in the first drain even though no key is free by then;
        // only the 2 behind it has to wait for a key.
        QTest::newRow("a refused character does not hold the others")
            << QList<uint>{1, 0, 2} << QList<int>{1, 1} << QList<uint>{1, 2} << QList<int>{1, 0};
        // With one key free, 1 is typed and 2 is stuck, so the record behind it stays too and four
        // remain. Letting the record pass would put a click or a key press ahead of text sent
        // before it.
        QTest::newRow("a record waits behind a waiting character")
            << QList<uint>{1, 2, 0x10001, 3, 0x10002} << QList<int>{1, 0, 2} << QList<uint>{1, 2, 0x10001, 3, 0x10002}
            << QList<int>{4, 4, 0};
        // Records need no free key, so two go out with none free. The last one stays because a
        // waiting character stands before it.
        QTest::newRow("records before a waiting character go at once")
            << QList<uint>{0x10001, 0x10002, 1, 0x10003} << QList<int>{0, 1}
            << QList<uint>{0x10001, 0x10002, 1, 0x10003} << QList<int>{2, 0};
    }
    void inputQueue()
    {
        QFETCH(QList<uint>, burst);
        QFETCH(QList<int>, freeBeforeDrain);
        QFETCH(QList<uint>, injected);
        QFETCH(QList<int>, waitingAfter);
        InputQueue queue;
        for (uint v : burst) {
            PendingInput input;
            if (v >= 0x10000) {
                // Only the low 16 bits of v fit here, and the character stays unset. The injector
                // below puts the 0x10000 back, so 0x10001 is listed as the same number it was
                // pushed as.
                input.record.bytes = {kTypeKey, 1, 0, 0, 0, 0, uint8_t(v >> 8), uint8_t(v)};
            } else {
                input.record.bytes = {kTypeUnicode, 0, 0, 0, 0, 0, 0, uint8_t(v)};
                // A character of 0 marks a record that is not text, so the refused case needs a
                // value of its own.
                input.character = v ? v : 0xD800;  // a half of a pair: refused
            }
            QVERIFY(queue.push(input));
        }
        QList<uint> got;
        int free = 0;
        // Plays the injector's three answers: Typed and Refused both take the input off the queue,
        // while Busy keeps it and ends the drain. The free count is captured by reference, so the
        // loop below can set it anew before each drain.
        auto injector = [&](const PendingInput &input) {
            if (!input.character) {
                got << (0x10000 | (input.record.code() & 0xFFFF));
                return platform::TypeResult::Typed;
            }
            if (input.character == 0xD800)
                return platform::TypeResult::Refused;
            if (free == 0)
                return platform::TypeResult::Busy;
            --free;
            got << input.character;
            return platform::TypeResult::Typed;
        };
        QList<int> waiting;
        for (int f : freeBeforeDrain) {
            // Sets the number of free keys instead of adding to it; keys not used in the last
            // drain do not carry over.
            free = f;
            queue.drain(injector);
            waiting << int(queue.size());
        }
        QCOMPARE(got, injected);
        QCOMPARE(waiting, waitingAfter);
    }

    // The characters handed to the injector to ready their keys: only characters, oldest first.
    void inputQueueCharacters()
    {
        InputQueue queue;
        // The zeros are mouse records between the characters. They are passed over and do not
        // count towards the limit, so characters(2) reaches past one of them to 0x4E01.
        for (uint v : {0x4E00u, 0u, 0x4E01u, 0u, 0x4E02u}) {
            PendingInput input;
            input.character = v;
            input.record.bytes = {uint8_t(v ? kTypeUnicode : kTypeMouse), 0, 0, 0, 0, 0, 0, 0};
            QVERIFY(queue.push(input));
        }
        QCOMPARE(queue.characters(2), (std::vector<uint32_t>{0x4E00, 0x4E01}));
        // Asking for more than there are gives what is there, and the earlier call has taken
        // nothing off the queue.
        QCOMPARE(queue.characters(10), (std::vector<uint32_t>{0x4E00, 0x4E01, 0x4E02}));
    }

    void inputQueueIsBounded()
    {
        InputQueue queue;
        PendingInput input;
        for (size_t i = 0; i < InputQueue::kMaxWaiting; ++i) {
            input.character = uint32_t(0x4E00 + i);
            QVERIFY(queue.push(input));
        }
        input.character = 0x41;
        QVERIFY(!queue.push(input));  // full: refused, the waiting ones kept
        QCOMPARE(queue.size(), InputQueue::kMaxWaiting);
        // The drain returns how many inputs it handled. That this equals the limit shows that the
        // refused 0x41 was not kept.
        QCOMPARE(queue.drain([](const PendingInput &) { return platform::TypeResult::Typed; }),
                 int(InputQueue::kMaxWaiting));
        QVERIFY(queue.isEmpty());
        // Once drained, the queue takes input again, so being full is not a lasting state.
        QVERIFY(queue.push(input));
    }

    void touchGesture()
    {
        // Follows one gesture through a single tracker, as each answer depends on the contacts
        // stored before. Actions 0 and 1 put the first contact down and lift it, 2 puts the second
        // down, 4 and 5 move them, and 3 lifts both.
        TouchTracker t;
        const auto a = t.apply(0, QPoint(100, 100));
        // A first contact going down gives three injections: an up that clears any old contact,
        // the down, and an update at the same place. The size is compared first, so the indexing
        // below stays in range.
        QCOMPARE(int(a.size()), 3);
        QCOMPARE(a[0].count, 1);
        QCOMPARE(a[0].contacts[0].flags, kTouchUp);
        QCOMPARE(a[1].contacts[0].flags, kTouchDown);
        QCOMPARE(a[1].contacts[0].position, QPoint(100, 100));
        // The rectangle's corner lies two pixels left of and above the contact.
        QCOMPARE(a[1].contacts[0].rectTopLeft, QPoint(98, 98));
        QCOMPARE(a[2].contacts[0].flags, kTouchUpdate);

        // The second contact is reported together with the first, which must appear as an update;
        // leaving it out or sending it down again would break the gesture.
        const auto b = t.apply(2, QPoint(300, 300));
        QCOMPARE(int(b.size()), 1);
        QCOMPARE(b[0].count, 2);
        QCOMPARE(b[0].contacts[0].flags, kTouchUpdate);  // contact 0 as it last was
        QCOMPARE(b[0].contacts[1].flags, kTouchDown);
        QCOMPARE(b[0].contacts[1].id, 1u);
        QVERIFY(t.secondContactActive());

        QVERIFY(t.apply(4, QPoint(110, 110)).empty());  // stored only

        // Moving the second contact sends both, and this is where the first one's stored move to
        // 110,110 finally goes out.
        const auto c = t.apply(5, QPoint(310, 310));
        QCOMPARE(int(c.size()), 1);
        QCOMPARE(c[0].count, 2);
        QCOMPARE(c[0].contacts[0].position, QPoint(110, 110));
        QCOMPARE(c[0].contacts[0].rectTopLeft, QPoint(98, 98));  // the rectangle keeps its place
        QCOMPARE(c[0].contacts[1].position, QPoint(310, 310));
        QCOMPARE(c[0].contacts[1].flags, kTouchUpdate);

        // The position passed with action 3 is not used; both contacts are lifted where they last
        // were.
        const auto d = t.apply(3, QPoint());
        QCOMPARE(int(d.size()), 1);
        QCOMPARE(d[0].count, 2);
        QCOMPARE(d[0].contacts[0].flags, kTouchUp);
        QCOMPARE(d[0].contacts[1].flags, kTouchUp);
        QVERIFY(t.secondContactActive());  // left as it is

        // First contact up during a two-contact gesture only ends the gesture.
        QVERIFY(t.apply(1, QPoint()).empty());
        QVERIFY(!t.secondContactActive());
        // The flag is clear after the previous call, so the same action now really lifts the first
        // contact.
        const auto e = t.apply(1, QPoint());
        QCOMPARE(int(e.size()), 1);
        QCOMPARE(e[0].contacts[0].flags, kTouchUp);
        QVERIFY(t.apply(9, QPoint()).empty());
    }

    // Covers a missing lift: the receiver starts a new first contact while the second still counts
    // as down.
    void touchDownWhileSecondActive()
    {
        TouchTracker t;
        t.apply(0, QPoint(1, 1));
        t.apply(2, QPoint(5, 5));
        const auto a = t.apply(0, QPoint(7, 7));
        // Still three injections as for a plain first contact; the only difference is that the
        // opening up carries both contacts.
        QCOMPARE(int(a.size()), 3);
        QCOMPARE(a[0].count, 2);  // both lifted first
        QCOMPARE(a[0].contacts[1].flags, kTouchUp);
        QVERIFY(!t.secondContactActive());
    }

    // One touch record, one call: what the touch device reports, injection by injection. The
    // primary screen is 1920 x 1080 at 0, 0 unless the row says otherwise; the extended screen is
    // 1366 x 768 to its right. Contact 0 starts lifted at 0, 0 (the first down lifts it first).
    void touchRecordReports_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QSize>("primary");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QStringList>("reports");  // one entry per record
        const QSize hd(1920, 1080);
        const QPoint zero;
        // Coordinates are high byte first: 0064 is 100, 012c is 300, 006e is 110 and 0136 is 310.
        // The text knows only up and down, so the update after a down reads as a second "down" at
        // the same place.
        QTest::newRow("two-contact gesture")
            << QStringList{"0200006400640000", "0202012c012c0000", "0204006e006e0000", "0205013601360000",
                           "0203000000000000"}
            << hd << zero << false
            << QStringList{"0 up 0,0; 0 down 100,100; 0 down 100,100", "0 down 100,100 | 1 down 300,300", "",
                           "0 down 110,110 | 1 down 310,310", "0 up 110,110 | 1 up 310,310"};
        QTest::newRow("first contact down while the second is down: both lift first")
            << QStringList{"0200000100010000", "0202000500050000", "0200000700070000"} << hd << zero << false
            << QStringList{"0 up 0,0; 0 down 1,1; 0 down 1,1", "0 down 1,1 | 1 down 5,5",
                           "0 up 1,1 | 1 up 5,5; 0 down 7,7; 0 down 7,7"};
        // A lifted contact stays in the reports as up at its last place, hence "0 up 1,1" beside
        // the new second contact. In a gesture action 1 gives nothing the first time and lifts the
        // contact the second time.
        QTest::newRow("first contact up, alone and in a gesture")
            << QStringList{"0200000100010000", "0201000000000000", "0202000500050000", "0201000000000000",
                           "0201000000000000"}
            << hd << zero << false
            << QStringList{"0 up 0,0; 0 down 1,1; 0 down 1,1", "0 up 1,1", "0 up 1,1 | 1 down 5,5", "", "0 up 1,1"};
        // Contact 0 is still reported in each injection, but as up at 0,0. Marking it as an update
        // here would make a touch in the corner that nobody made.
        QTest::newRow("second contact before any first: the first, never down, does not touch")
            << QStringList{"0202000500050000", "0205000600060000", "0203000000000000"} << hd << zero << false
            << QStringList{"0 up 0,0 | 1 down 5,5", "0 up 0,0 | 1 down 6,6", "0 up 0,0 | 1 up 6,6"};
        // 0.71 rounds to 1, and the corner 100,50 is added. The opening up at 0,0 is the tracker's
        // starting state and gets no corner.
        QTest::newRow("rounded, primary 1366 x 768 at 100,50")
            << QStringList{"0200000100010000"} << QSize(1366, 768) << QPoint(100, 50) << false
            << QStringList{"0 up 0,0; 0 down 101,51; 0 down 101,51"};
        QTest::newRow("extended screen") << QStringList{"020003c0021c0000"} << hd << zero << true
                                         << QStringList{"0 up 0,0; 0 down 2603,384; 0 down 2603,384"};
        // 65535 is held at 1920 and 1080 before scaling, so the touch lands on the screen's edge.
        QTest::newRow("past the receiver's space: held at the edge")
            << QStringList{"0200ffffffff0000"} << hd << zero << false
            << QStringList{"0 up 0,0; 0 down 1920,1080; 0 down 1920,1080"};
        QTest::newRow("action not listed") << QStringList{"0209000100010000"} << hd << zero << false << QStringList{""};
        QTest::newRow("a mouse record is no touch record")
            << QStringList{"050003c0021c0000"} << hd << zero << false << QStringList{""};
    }
    void touchRecordReports()
    {
        QFETCH(QStringList, records);
        QFETCH(QSize, primary);
        QFETCH(QPoint, origin);
        QFETCH(bool, extended);
        QFETCH(QStringList, reports);
        const ScreenGeometry g = screens(primary, origin, extended);
        // One tracker takes all records of a row, because each report builds on the contacts left
        // by the one before.
        TouchTracker touch;
        QStringList got;
        for (const QString &record : qAsConst(records))
            got << describeTouch(touchRecord(fromHex(record.toLatin1()), g, &touch));
        QCOMPARE(got, reports);
    }

    // The channel's lines: as they are up to the budget in a second, then left out and counted,
    // the count told at once for the first and then at most once a second.
    void lineBudget_data()
    {
        // Times are in milliseconds and come from the row, not from a clock, so the second
        // boundaries can be hit exactly.
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("a paste of 41 characters at once") << 50 << "41*l0"
                                                          << "41*w";
        // The lines at 2000 and 2999 share one second and fill its budget of 50 exactly, so
        // nothing is left out and the flush has nothing to tell.
        QTest::newRow("50 a second for three seconds") << 50 << "50*l0 50*l1000 25*l2000 25*l2999 f3500"
                                                       << "50*w 50*w 25*w 25*w 0";
        QTest::newRow("a flood: 50, the first left out told at once, the rest a second later")
            << 50 << "120*l0 f500 f999 f1000 f1200 l1200"
            << "50*w 1/x 69*x 0 0 69 0 w";
        // At 1000 the first line carries the count of the 9 left out before it and is still
        // written. The 10 left out after it must wait, since a count has already gone out in that
        // second.
        QTest::newRow("a flood that goes on: 50 and one count a second") << 50 << "60*l0 60*l1000 60*l2000"
                                                                         << "50*w 1/x 9*x 9/w 49*w 10*x 10/w 49*w 10*x";
        // Counts and written lines keep separate seconds. The count went out at 1, so the line at
        // 1000 is written without one, and at 1001 the two left out at 999 and 1001 are told.
        QTest::newRow("counted lines wait for their second, lines as they are do not")
            << 1 << "l0 l1 l999 l1000 l1001 f2000 f2001"
            << "w 1/x x w 2/x 0 0";
        // With a budget of 0 each line is left out. The count at 1000 covers the lines at 10, 500
        // and 1000, and after a quiet spell the line at 2500 is told at once again.
        QTest::newRow("no lines as they are: the count alone, at most once a second")
            << 0 << "l0 l10 l500 f999 l1000 f1500 f2000 l2500 f3000 f3500"
            << "1/x x x 0 3/x 0 0 1/x 0 0";
        // The flush at 1001 clears the count, so the next line goes out with nothing before it.
        QTest::newRow("quiet after a flood: the next line goes out as it is") << 1 << "l0 l1 l2 f1001 l1002 f5000"
                                                                              << "w 1/x x 1 w 0";
    }
    void lineBudget()
    {
        QFETCH(int, perSecond);
        QFETCH(QString, events);
        QFETCH(QString, tokens);
        // The budget lives for the whole row, as its counts and seconds run on from event to
        // event.
        LineBudget budget(perSecond);
        QStringList got;
        for (const QString &event : expand(events)) {
            const uint64_t at = event.mid(1).toULongLong();
            if (event.startsWith(QLatin1Char('f'))) {
                got << QString::number(budget.flush(at));
                continue;
            }
            const LineBudget::Step step = budget.line(at);
            // The count stands before the line's own token because it goes out ahead of that line,
            // even when the line itself is left out.
            got << (step.leftOut ? QStringLiteral("%1/").arg(step.leftOut) : QString()) + (step.write ? "w" : "x");
        }
        QCOMPARE(got, expand(tokens));
    }

    // --- the pointer channel's rules ---

    void hiddenPointerDatagram()
    {
        const QByteArray d = pointerimage::datagram(false, 0, 0, QByteArray());
        // A hidden pointer is still a full 32-byte header: after the two marker bytes all is zero,
        // including the visible flag, the position and the image size.
        QByteArray expected(32, '\0');
        expected[0] = 0x29;
        expected[1] = 0x29;
        QCOMPARE(d, expected);
    }

    void visibleDatagram()
    {
        // The length of 8 is given by hand: one byte for \x89, three for PNG and four for data.
        // The escape ends at the P, which is no hex digit.
        const QByteArray png("\x89PNGdata", 8);
        const QByteArray d = pointerimage::datagram(true, -5, 1079, png);
        QCOMPARE(d.size(), 40);
        const auto *p = reinterpret_cast<const uchar *>(d.constData());
        QCOMPARE(qFromLittleEndian<quint32>(p), 0x2929u);
        QCOMPARE(qFromLittleEndian<quint32>(p + 4), 1u);
        // The position is signed and low byte first, so a pointer partly off the left edge keeps
        // its -5.
        QCOMPARE(qFromLittleEndian<qint32>(p + 8), -5);
        QCOMPARE(qFromLittleEndian<qint32>(p + 12), 1079);
        QCOMPARE(qFromLittleEndian<quint32>(p + 16), 8u);
        // Twelve bytes of the header stay zero, and the image starts right after them at 32.
        QCOMPARE(d.mid(20, 12), QByteArray(12, '\0'));
        QCOMPARE(d.mid(32), png);
    }

    // The opposite way to the input mapping: a pixel of the local screen becomes a point in the
    // receiver's 1920 x 1080 space, so 683 * 1920 / 1366 gives 960.
    void positionScaling_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("1080p centre") << QPoint(960, 540) << QSize(1920, 1080) << QPoint(960, 540);
        QTest::newRow("4k centre") << QPoint(1920, 1080) << QSize(3840, 2160) << QPoint(960, 540);
        QTest::newRow("1366 rounds") << QPoint(683, 384) << QSize(1366, 768) << QPoint(960, 540);
        QTest::newRow("1366 one pixel") << QPoint(1, 1) << QSize(1366, 768) << QPoint(1, 1);
        // Nothing is clamped here: a pointer on a neighbouring monitor keeps a position beyond
        // 1920.
        QTest::newRow("other monitor right") << QPoint(2000, 10) << QSize(1920, 1080) << QPoint(2000, 10);
        // Pins how negative values round. The scale is 1, yet -4 gives -3, as adding a half and
        // then cutting towards zero does: -3.5 becomes -3.
        QTest::newRow("negative") << QPoint(-4, -4) << QSize(1920, 1080) << QPoint(-3, -3);
    }
    void positionScaling()
    {
        QFETCH(QPoint, pos);
        QFETCH(QSize, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(pointerimage::scaleToReceiver(pos, screen), expected);
    }

    void monochromeRules()
    {
        // One row of four pixels: AND bits 0 0 1 1, XOR bits 1 0 1 0.
        const int stride = pointerimage::maskStride(4);
        // Four pixels need four bits, but a mask row is padded to a whole 16 bits, hence 2 bytes.
        QCOMPARE(stride, 2);
        // One buffer holds both masks, all AND rows first and the XOR rows after them. For a
        // height of 1 the XOR row therefore starts at one stride.
        std::vector<uint8_t> mask(size_t(stride) * 2, 0);
        mask[0] = 0x30;               // AND: 0011....
        mask[size_t(stride)] = 0xA0;  // XOR: 1010....
        const auto px = pointerimage::monochrome(mask.data(), 4, 1);
        QCOMPARE(px.size(), size_t(4));
        QCOMPARE(px[0], 0xFFFFFFFFu);  // AND 0 XOR 1: white
        QCOMPARE(px[1], 0xFF000000u);  // AND 0 XOR 0: black
        // On a screen this pair inverts what lies beneath, which an image cannot express, so it
        // becomes a solid pixel.
        QCOMPARE(px[2], 0xFF000000u);  // AND 1 XOR 1: opaque black
        QCOMPARE(px[3], 0x00000000u);  // AND 1 XOR 0: transparent
    }

    void maskAlpha()
    {
        const std::vector<uint32_t> colour{0x00112233, 0x00445566, 0x00778899};
        // Colour pixels with no alpha anywhere would all be invisible; this is the case in which
        // the mask has to supply the alpha.
        QVERIFY(pointerimage::allAlphaZero(colour));
        std::vector<uint8_t> mask(2, 0);
        mask[0] = 0x40;  // 010: the middle pixel transparent
        const auto px = pointerimage::applyMaskAlpha(colour, mask.data(), 3, 1);
        // A clear mask bit makes the pixel opaque and a set one leaves it transparent. The colour
        // bits stay as they were in both cases.
        QCOMPARE(px[0], 0xFF112233u);
        QCOMPARE(px[1], 0x00445566u);
        QCOMPARE(px[2], 0xFF778899u);
        QVERIFY(!pointerimage::allAlphaZero(px));
    }

    void visibility()
    {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(0);
        QVERIFY(!pointerimage::hasVisiblePixel(img));
        // The faintest possible alpha, 1, in the very last pixel is enough, so a scan that stops
        // early or asks for full opacity would fail here.
        img.setPixel(3, 3, 0x01000000);
        QVERIFY(pointerimage::hasVisiblePixel(img));
        QVERIFY(!pointerimage::hasVisiblePixel(QImage()));
    }

    void pngFallsBackTo16x16()
    {
        // Random pixels hardly compress, so the 32 x 32 PNG is over the limit and the 16 x 16
        // fallback is taken.
        QImage noisy(32, 32, QImage::Format_ARGB32);
        // The fixed seed gives the same noise on each run, so the result does not depend on
        // chance.
        QRandomGenerator rng(7);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                noisy.setPixel(x, y, rng.generate());
        const QByteArray big = pointerimage::png(noisy);
        QImage decoded;
        QVERIFY(decoded.loadFromData(big, "PNG"));
        QCOMPARE(decoded.size(), QSize(16, 16));

        // A single colour compresses well and stays under the limit, so the image must come back
        // at full size with its pixels unchanged.
        QImage plain(32, 32, QImage::Format_ARGB32);
        plain.fill(0xFF0000FF);
        const QByteArray small = pointerimage::png(plain);
        QVERIFY(small.size() <= pointerimage::kPngLimit);
        QVERIFY(decoded.loadFromData(small, "PNG"));
        QCOMPARE(decoded.size(), QSize(32, 32));
        QCOMPARE(decoded.pixel(5, 5), 0xFF0000FFu);

        // A null image gives empty data instead of a PNG of nothing, so a caller can test for it
        // with isEmpty().
        QVERIFY(pointerimage::png(QImage()).isEmpty());
    }
};

// Runs without a GUI application, and so without a display: QImage and the PNG format need none.
QTEST_GUILESS_MAIN(TestInputRules)
#include "tst_inputrules.moc"
