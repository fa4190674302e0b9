#pragma once

// The rules of the receiver's input records: decoding, the decision order, the screen mapping,
// the mouse and key tables, the two-contact touch machine and the queue of input waiting behind
// typed characters, and how many of the channel's lines a second go out. Pure functions, so each
// rule is tested without a display. One record is one call: a mouse or key record gives the steps
// to inject (mouseRecord, keyRecord), a touch record what the touch device reports (touchRecord).
//
// Written in files by kind: inputrules_records.cpp (decoding, the decision order, the screen
// mapping, the injection steps, the waiting queue), inputrules_mouse.cpp, inputrules_keys.cpp,
// inputrules_touch.cpp, inputrules_text.cpp (typed characters) and inputrules_lines.cpp (the
// budget of lines a second).

#include "foundation/byteorder.h"
#include "platform/input.h"

#include <QPoint>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace inputrules {

enum EventType : uint8_t {
    kTypeTouch = 2,
    kTypeUnicode = 3,
    kTypeKey = 4,
    kTypeMouse = 5,   // big-endian coordinates and wheel count
    kTypeMouse2 = 6,  // little-endian coordinates and wheel amount
};

const uint32_t kKeysymF7 = 0xFFC4;
const uint32_t kKeysymBackSpace = 0xFF08;

// The flag bits of the injected mouse action (the values the receiver's protocol was built on).
enum MouseFlag : uint32_t {
    kMouseMove = 0x0001,
    kMouseLeftDown = 0x0002,
    kMouseLeftUp = 0x0004,
    kMouseRightDown = 0x0008,
    kMouseRightUp = 0x0010,
    kMouseMiddleDown = 0x0020,
    kMouseMiddleUp = 0x0040,
    kMouseWheel = 0x0800,
    kMouseAbsolute = 0x8000,
};
const uint32_t kButtonDownMask = 0x2A;
const uint32_t kButtonUpMask = 0x54;

struct InputEvent
{
    std::array<uint8_t, 8> bytes{};
    uint8_t type() const { return bytes[0]; }
    uint8_t action() const { return bytes[1]; }
    uint16_t xBE() const { return byteorder::getBe16(&bytes[2]); }
    uint16_t yBE() const { return byteorder::getBe16(&bytes[4]); }
    uint16_t wheelBE() const { return byteorder::getBe16(&bytes[6]); }
    uint16_t xLE() const { return byteorder::getLe16(&bytes[2]); }
    uint16_t yLE() const { return byteorder::getLe16(&bytes[4]); }
    uint16_t wheelLE() const { return byteorder::getLe16(&bytes[6]); }
    uint32_t code() const { return byteorder::getBe32(&bytes[4]); }
    uint16_t unicodeUnit() const { return uint16_t(code() & 0xFFFF); }
};

// What happens to one record, in the order the checks are made.
enum class Decision {
    DropPaused,      // the session's input is paused
    DropDisabled,    // "/other/TouchEnable" is 0
    ToggleKeyboard,  // F7: the on-screen keyboard, never forwarded
    DropBackSpace,   // BackSpace key records are dropped
    Inject,          // injected locally
    Forward,         // handed unchanged to the local remote-control service
};
Decision decide(const InputEvent &e, bool paused, bool touchEnable, bool extendScreen, bool serviceRunning);

struct ScreenGeometry
{
    int width = 1920;  // primary screen
    int height = 1080;
    QPoint origin;          // the primary screen's top-left corner in root coordinates
    bool extended = false;  // target the extended screen to the right of the primary
    int extendedWidth = 0;
    int extendedHeight = 0;
};

// Mapping from the receiver's 1920 x 1080 space: touch and type 6 round, type 5 truncates.
// Results are kept as unsigned 16-bit values.
QPoint mapRounded(int x, int y, const ScreenGeometry &g);
QPoint mapTruncated(int x, int y, const ScreenGeometry &g);

// Absolute mouse coordinates (0..65535 over the primary screen) and back to a pixel.
void toAbsolute(int X, int Y, int width, int height, int *dx, int *dy);
int absoluteToPixel(int d, int size);

struct MouseAction
{
    bool valid = false;
    uint32_t flags = 0;
    int data = 0;
};
MouseAction mouseAction(uint8_t action, uint16_t wheelCount);    // type 5
MouseAction mouseAction2(uint8_t action, uint16_t wheelAmount);  // type 6

// Wheel data in units of 120 per notch. Amounts smaller than a notch add up across records;
// one record scrolls at most MaxWheelStepsPerRecord steps, whatever its count.
const int kMaxWheelStepsPerRecord = 10;
class WheelAccumulator
{
public:
    int feed(int data);  // the steps to scroll now; positive: away from the user
    int rest() const { return m_rest; }

private:
    int m_rest = 0;
};

struct KeyEntry
{
    uint8_t virtualKey;
    bool extended;
};
// The key allow-list: printable Latin-1, or one of the table's keysyms.
bool isPrintableKeysym(uint32_t keysym);
bool lookupKey(uint32_t keysym, KeyEntry *entry);
int keyTableSize();
// The X keysym of the key a table entry stands for (the extended flag tells the keypad's
// navigation keys from the dedicated ones); 0 for none.
uint32_t keysymForKey(const KeyEntry &entry);
// What a key record presses: a printable Latin-1 keysym as it is, a table keysym translated by
// the table; 0 when the record is not on the allow-list.
uint32_t keysymToPress(uint32_t wireKeysym);

// One step of injecting a record, in the order the steps are made. The pointer sender's pause
// and resume are steps too, so that its place among the injections is part of the rule.
struct Injection
{
    enum class Kind : uint8_t {
        PausePointer,   // the pointer sender stops sending while a button is held
        ResumePointer,  // and goes on
        MoveTo,
        Button,
        Wheel,
        Key,
    };
    Kind kind = Kind::MoveTo;
    QPoint at;            // MoveTo: the pixel in root coordinates
    int button = 0;       // Button: 1 left, 2 middle, 3 right
    bool down = false;    // Button, Key: pressed or released
    int steps = 0;        // Wheel: positive away from the user
    uint32_t keysym = 0;  // Key: the X keysym to press or release

    static Injection pausePointer();
    static Injection resumePointer();
    static Injection moveTo(QPoint at);
    static Injection buttonStep(int button, bool down);
    static Injection wheelSteps(int steps);
    static Injection keyStep(uint32_t keysym, bool down);
    bool operator==(const Injection &other) const;
    bool operator!=(const Injection &other) const { return !(*this == other); }
};
using Injections = std::vector<Injection>;

// A mouse record (type 5 or 6) on a screen of geometry g. A button-down bit pauses the pointer
// sender and a button-up bit resumes it, both before anything is injected (a click does both);
// then the move, the presses (left, right, middle), the releases in the same order, and the
// wheel's whole steps (the amount below a notch stays in *wheel). Nothing for an action the
// tables do not list.
Injections mouseRecord(const InputEvent &e, const ScreenGeometry &g, WheelAccumulator *wheel);
// A key record: the key it presses or releases; nothing when it is not on the allow-list.
Injections keyRecord(const InputEvent &e);

// F7 opens or closes the on-screen keyboard once per stroke. The receiver sends a stroke as a
// press and a release, mostly in one read: the press toggles, the release that ends it does not
// (toggled too, it would close the keyboard the press opened as soon as its window came up
// between the two). A release without its press, or a press after a press, toggles: a receiver
// that sends only one of the two still works. feed() takes one F7 record and says whether it
// toggles.
class KeyboardKeyStroke
{
public:
    bool feed(const InputEvent &e);

private:
    bool m_pressed = false;
};

// Joins the UTF-16 units of the Unicode records into characters: a surrogate pair gives one
// character, a lone half gives nothing. feed() returns the character to type, or 0.
class Utf16Joiner
{
public:
    uint32_t feed(uint16_t unit);

private:
    uint16_t m_high = 0;
};

// What waits to be injected, in the order the records came: a character to type, or any other
// record to inject as it is (a key, a click, a touch).
struct PendingInput
{
    uint32_t character = 0;  // non-zero: the character to type; zero: the record
    InputEvent record;
};

// The input waiting to be injected. A character the keyboard map lacks needs a spare key, and a
// spare key keeps its character until a press through it can no longer be waiting unread; a
// burst of such characters outruns the spare keys, and the rest wait here until one frees up.
// Whatever came after a waiting character waits behind it, so a key or a click never overtakes
// typed text.
class InputQueue
{
public:
    static constexpr size_t kMaxWaiting = 4096;
    using Injector = std::function<platform::TypeResult(const PendingInput &input)>;

    // Adds input behind what waits; false (and nothing added) when kMaxWaiting wait.
    bool push(const PendingInput &input);
    // Injects what waits in order until the injector is busy; what it refuses is dropped.
    // Returns how many were injected.
    int drain(const Injector &inject);
    // The first n characters waiting (fewer when fewer wait), oldest first.
    std::vector<uint32_t> characters(size_t n) const;
    bool isEmpty() const { return m_waiting.empty(); }
    size_t size() const { return m_waiting.size(); }
    void clear() { m_waiting.clear(); }

private:
    std::deque<PendingInput> m_waiting;
};

// The two-contact touch machine. Each call returns the injections it makes, in order.
struct TouchContact
{
    uint32_t id = 0;
    uint32_t flags = 0;
    QPoint position;
    QPoint rectTopLeft;  // the contact rectangle, 4 x 4 around where it went down
    QPoint rectBottomRight;
    bool filled = false;
    bool touching = false;  // went down and has not been lifted since
};
const uint32_t kTouchUp = 0x40000;
const uint32_t kTouchDown = 0x10006;
const uint32_t kTouchUpdate = 0x20006;

struct TouchInjection
{
    int count = 0;  // 1: contact 0; 2: both
    std::array<TouchContact, 2> contacts;
};

class TouchTracker
{
public:
    std::vector<TouchInjection> apply(uint8_t action, QPoint at);
    bool secondContactActive() const { return m_second; }

private:
    TouchInjection inject(int count) const;
    void fill(int index, QPoint at);
    void setFlags(int index, uint32_t flags);

    std::array<TouchContact, 2> m_contacts;
    bool m_second = false;
};

// What the touch device is told for one touch record (type 2) on a screen of geometry g: the
// touch machine's injections in order, each as the contacts it reports (contact 0 first), at
// their pixel in root coordinates (rounded mapping, the primary screen's corner added), in
// contact from its going down until it is lifted. A contact updated without having gone down (a
// gesture whose first record is the second contact's) is not in contact: reported so, it would
// press the screen's corner. Nothing for any other record.
struct TouchReport
{
    int count = 0;  // 1: contact 0; 2: both
    std::array<platform::TouchPoint, 2> points;
};
std::vector<TouchReport> touchRecord(const InputEvent &e, const ScreenGeometry &g, TouchTracker *touch);

// How many of the channel's lines of one kind go out, so that a receiver flooding records cannot
// flood standard output or the log: up to perSecond lines in a second go out as they are; past
// that they are left out and counted, and the count goes out in a line of its own, at once for the
// first left out and after that at most once a second. A second runs from its first line.
class LineBudget
{
public:
    static constexpr uint64_t kPeriodMs = 1000;
    explicit LineBudget(int perSecond) : m_perSecond(perSecond) {}

    struct Step
    {
        bool write = false;  // the line goes out as it is
        int leftOut = 0;     // non-zero: before it, one line says that this many were left out
    };
    // One line wants to go out at nowMs (a clock that never goes back).
    Step line(uint64_t nowMs);
    // The count left out that is due to go out at nowMs, 0 for none: what a timer asks while
    // pending(), so that the end of a flood is told too.
    int flush(uint64_t nowMs);
    bool pending() const { return m_leftOut > 0; }

private:
    int takeIfDue(uint64_t nowMs);

    int m_perSecond;
    bool m_started = false;
    uint64_t m_secondStart = 0;
    int m_written = 0;  // lines written in the second that began at m_secondStart
    int m_leftOut = 0;  // left out and not yet told
    bool m_told = false;
    uint64_t m_lastTold = 0;
};

}  // namespace inputrules
