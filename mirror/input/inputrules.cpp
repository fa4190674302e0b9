/*
 * Turns input records, given in a 1920 x 1080 space with X11 keysyms, into what is to be injected
 * on this machine. decide() settles a record's fate first; the mapping, mouse and key functions
 * then translate its values and keep no state between calls. The wheel accumulator, input queue,
 * UTF-16 joiner and touch tracker do carry state from one record to the next, so each must be fed
 * in arrival order. None of them takes a lock here.
 */
#include "inputrules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace inputrules {

// The order of the checks is the rule: pause wins over disabled touch, and both win over the
// special keys. F7 with touch disabled therefore gives DropDisabled, not ToggleKeyboard.
Decision decide(const InputEvent &e, bool paused, bool touchEnable, bool extendScreen, bool serviceRunning)
{
    if (paused)
        return Decision::DropPaused;
    if (!touchEnable)
        return Decision::DropDisabled;
    if (e.type() == TypeKey) {
        if (e.code() == kKeysymF7)
            return Decision::ToggleKeyboard;
        if (e.code() == kKeysymBackSpace)
            return Decision::DropBackSpace;
    }
    // Forward needs the service running and the extended screen off; with the extended screen on,
    // the input is injected even while the service runs.
    if (extendScreen || !serviceRunning)
        return Decision::Inject;
    return Decision::Forward;
}

namespace {
QPoint mapWith(int x, int y, const ScreenGeometry &g, bool rounded)
{
    // The receiver's space is 1920 x 1080: anything past it is held at its edge, so no product
    // below can overflow and no point lands beyond the screen.
    x = std::clamp(x, 0, 1920);
    y = std::clamp(y, 0, 1080);
    // The product is formed in 64 bits before the division, so small coordinates keep their
    // precision. For v = 1 and size 1366 the quotient is 0.71: the rounded form gives 1, the
    // truncated one 0.
    auto scale = [rounded](int v, int size, double space) -> int64_t {
        if (rounded)
            return int64_t(float(int64_t(v) * size) / space + 0.5);
        return int64_t(v) * size / int64_t(space);
    };
    int64_t X, Y;
    if (g.extended) {
        // The extended screen is taken to start at the right edge of the main one, so only X gets
        // an offset. With width 1920 and extendedWidth 1280, x = 960 becomes 640 + 1920 = 2560.
        X = scale(x, g.extendedWidth, 1920.0) + g.width;
        Y = scale(y, g.extendedHeight, 1080.0);
    } else {
        X = scale(x, g.width, 1920.0);
        Y = scale(y, g.height, 1080.0);
    }
    return QPoint(uint16_t(X), uint16_t(Y));
}
}  // namespace

QPoint mapRounded(int x, int y, const ScreenGeometry &g)
{
    return mapWith(x, y, g, true);
}
QPoint mapTruncated(int x, int y, const ScreenGeometry &g)
{
    return mapWith(x, y, g, false);
}

// Spreads pixels 0 to size - 1 over 0 to 65535, so the last pixel lands exactly on 65535. The
// result is truncated: X = 960 at width 1920 gives 32784. A size of 1 or less yields 0, which also
// keeps the divisor from being zero.
void toAbsolute(int X, int Y, int width, int height, int *dx, int *dy)
{
    *dx = width > 1 ? int(int64_t(X) * 65535 / (width - 1)) : 0;
    *dy = height > 1 ? int(int64_t(Y) * 65535 / (height - 1)) : 0;
}

// Undoes toAbsolute(). Rounding to nearest makes up for the truncation there: 32784 at size 1920
// is 959.98 and comes back as 960, where truncating would give 959.
int absoluteToPixel(int d, int size)
{
    return int(std::lround(double(d) * (size - 1) / 65535.0));
}

// Wheel actions 8 and 16 carry a count, worth 25 units each: a count of 3 gives 75 for action 8
// and -75 for action 16.
MouseAction mouseAction(uint8_t action, uint16_t wheelCount)
{
    switch (action) {
    case 0:
        return {true, 0x8005, 0};
    case 1:
        return {true, 0x8002, 0};
    case 2:
        return {true, 0x8060, 0};
    case 3:
        return {true, 0x8001, 0};
    case 4:
        return {true, 0x8018, 0};
    case 5:
        return {true, 0x8006, 0};
    case 8:
        return {true, 0x8800, 25 * int(wheelCount)};
    case 16:
        return {true, 0x8800, -25 * int(wheelCount)};
    default:
        return {};
    }
}

// The action numbers are not those of mouseAction(): action 1 gives 0x8005 here and 0x8002 there,
// so a record must go to its own table. The wheel amount is used unscaled, and 16 is the positive
// direction here but the negative one there.
MouseAction mouseAction2(uint8_t action, uint16_t wheelAmount)
{
    switch (action) {
    case 0:
        return {true, 0x8003, 0};
    case 1:
        return {true, 0x8005, 0};
    case 2:
        return {true, 0x8001, 0};
    case 4:
        return {true, 0x8009, 0};
    case 8:
        return {true, 0x8011, 0};
    case 16:
        return {true, 0x8801, int(wheelAmount)};
    case 3:
        return {true, 0x8801, -int(wheelAmount)};
    default:
        return {};
    }
}

// Returns whole steps of 120 units and keeps the rest, sign included, for the next call. Three
// feeds of 50 return 0, 0 and 1 and leave 30; division truncates towards zero, so -130 on an empty
// rest gives -1 and leaves -10.
int WheelAccumulator::feed(int data)
{
    // Added in 64 bits, since the rest plus a data value near the int limits would overflow.
    const int64_t total = int64_t(m_rest) + data;
    int64_t steps = total / 120;
    if (steps > kMaxWheelStepsPerRecord || steps < -kMaxWheelStepsPerRecord) {
        // A huge count is a burst, not a request for thousands of clicks: scroll the most one
        // record may, and carry nothing over.
        m_rest = 0;
        return steps > 0 ? kMaxWheelStepsPerRecord : -kMaxWheelStepsPerRecord;
    }
    m_rest = int(total - steps * 120);
    return int(steps);
}

// These two ranges are Latin-1, where the keysym equals the character code; the gap from 0x7F to
// 0x9F holds control codes.
bool isPrintableKeysym(uint32_t keysym)
{
    return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
}

namespace {
const std::map<uint32_t, KeyEntry> &keyTable()
{
    // Built once, on the first call, and constant afterwards; the language makes that first
    // initialisation thread-safe. The lambda lets the loops below add the consecutive runs, whose
    // keysyms do not collide with the listed ones.
    static const std::map<uint32_t, KeyEntry> kTable = [] {
        std::map<uint32_t, KeyEntry> t{
            {0xFF08, {0x08, false}}, {0xFF09, {0x09, false}}, {0xFF0B, {0x0C, false}}, {0xFF0D, {0x0D, false}},
            {0xFF13, {0x13, false}}, {0xFF1B, {0x1B, false}}, {0xFFFF, {0x2E, true}},  {0xFF21, {0x19, false}},
            {0xFF2E, {0x15, false}}, {0xFF50, {0x24, true}},  {0xFF51, {0x25, true}},  {0xFF52, {0x26, true}},
            {0xFF53, {0x27, true}},  {0xFF54, {0x28, true}},  {0xFF55, {0x21, true}},  {0xFF56, {0x22, true}},
            {0xFF57, {0x23, true}},  {0xFFEB, {0x5B, false}}, {0xFF60, {0x29, false}}, {0xFF61, {0x2C, false}},
            {0xFF62, {0x2B, false}}, {0xFF63, {0x2D, true}},  {0xFF6A, {0x2F, false}}, {0xFF6B, {0x03, true}},
            {0xFF80, {0x20, false}}, {0xFF89, {0x09, false}}, {0xFF8D, {0x0D, true}},  {0xFF95, {0x24, false}},
            {0xFF96, {0x25, false}}, {0xFF97, {0x26, false}}, {0xFF98, {0x27, false}}, {0xFF99, {0x28, false}},
            {0xFF9A, {0x21, false}}, {0xFF9B, {0x22, false}}, {0xFF9C, {0x23, false}}, {0xFF9D, {0x0C, false}},
            {0xFF9E, {0x2D, false}}, {0xFF9F, {0x2E, false}}, {0xFFAA, {0x6A, false}}, {0xFFAB, {0x6B, false}},
            {0xFFAC, {0x6C, false}}, {0xFFAD, {0x6D, false}}, {0xFFAE, {0x6E, false}}, {0xFFAF, {0x6F, true}},
            {0xFFE1, {0x10, false}}, {0xFFE2, {0xA1, false}}, {0xFFE3, {0x11, false}}, {0xFFE4, {0x11, true}},
            {0xFFE9, {0x12, false}}, {0xFFEA, {0xA5, true}},
        };
        for (uint32_t i = 0; i < 4; ++i)  // KP_F1..KP_F4
            t[0xFF91 + i] = {uint8_t(0x70 + i), false};
        for (uint32_t i = 0; i < 10; ++i)  // KP_0..KP_9
            t[0xFFB0 + i] = {uint8_t(0x60 + i), false};
        for (uint32_t i = 0; i < 24; ++i)  // F1..F24
            t[0xFFBE + i] = {uint8_t(0x70 + i), false};
        return t;
    }();
    return kTable;
}
}  // namespace

// The entry pointer may be null when only membership matters, and the entry is left untouched when
// the keysym is unknown.
bool lookupKey(uint32_t keysym, KeyEntry *entry)
{
    const auto it = keyTable().find(keysym);
    if (it == keyTable().end())
        return false;
    if (entry)
        *entry = it->second;
    return true;
}

int keyTableSize()
{
    return int(keyTable().size());
}

// Goes from a table entry back to one keysym, or 0 when there is none. Several keysyms can share
// an entry, so this is not an exact inverse: KP_F1 (0xFF91) is stored as 0x70 and comes back as F1
// (0xFFBE).
uint32_t keysymForKey(const KeyEntry &entry)
{
    const uint8_t vk = entry.virtualKey;
    if (vk >= 0x70 && vk <= 0x87)  // F1..F24
        return 0xFFBE + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69)  // the keypad's digits
        return 0xFFB0 + (vk - 0x60);
    // The keypad's navigation keys are the same keys without the extended flag.
    if (!entry.extended) {
        // Must run before the general switch, which ignores the flag for these codes: 0x25 without
        // it is KP_Left (0xFF96), with it Left (0xFF51).
        switch (vk) {
        case 0x21:
            return 0xFF9A;  // KP_Prior
        case 0x22:
            return 0xFF9B;  // KP_Next
        case 0x23:
            return 0xFF9C;  // KP_End
        case 0x24:
            return 0xFF95;  // KP_Home
        case 0x25:
            return 0xFF96;  // KP_Left
        case 0x26:
            return 0xFF97;  // KP_Up
        case 0x27:
            return 0xFF98;  // KP_Right
        case 0x28:
            return 0xFF99;  // KP_Down
        case 0x2D:
            return 0xFF9E;  // KP_Insert
        case 0x2E:
            return 0xFF9F;  // KP_Delete
        default:
            break;
        }
    }
    switch (vk) {
    case 0x03:
        return 0xFF6B;  // Break
    case 0x08:
        return 0xFF08;  // BackSpace
    case 0x09:
        return 0xFF09;  // Tab
    case 0x0C:
        return 0xFF0B;  // Clear
    case 0x0D:
        return entry.extended ? 0xFF8D : 0xFF0D;  // KP_Enter / Return
    case 0x10:
        return 0xFFE1;  // Shift_L
    case 0x11:
        return entry.extended ? 0xFFE4 : 0xFFE3;  // Control_R / Control_L
    case 0x12:
        return 0xFFE9;  // Alt_L
    case 0x13:
        return 0xFF13;  // Pause
    case 0x15:
        return 0xFF2E;  // Kana_Shift
    case 0x19:
        return 0xFF21;  // Kanji
    case 0x1B:
        return 0xFF1B;  // Escape
    case 0x20:
        return 0x0020;  // space
    case 0x21:
        return 0xFF55;  // Prior
    case 0x22:
        return 0xFF56;  // Next
    case 0x23:
        return 0xFF57;  // End
    case 0x24:
        return 0xFF50;  // Home
    case 0x25:
        return 0xFF51;  // Left
    case 0x26:
        return 0xFF52;  // Up
    case 0x27:
        return 0xFF53;  // Right
    case 0x28:
        return 0xFF54;  // Down
    case 0x29:
        return 0xFF60;  // Select
    case 0x2B:
        return 0xFF62;  // Execute
    case 0x2C:
        return 0xFF61;  // Print
    case 0x2D:
        return 0xFF63;  // Insert
    case 0x2E:
        return 0xFFFF;  // Delete
    case 0x2F:
        return 0xFF6A;  // Help
    case 0x5B:
        return 0xFFEB;  // Super_L
    case 0x6A:
        return 0xFFAA;  // KP_Multiply
    case 0x6B:
        return 0xFFAB;  // KP_Add
    case 0x6C:
        return 0xFFAC;  // KP_Separator
    case 0x6D:
        return 0xFFAD;  // KP_Subtract
    case 0x6E:
        return 0xFFAE;  // KP_Decimal
    case 0x6F:
        return 0xFFAF;  // KP_Divide
    case 0xA1:
        return 0xFFE2;  // Shift_R
    case 0xA5:
        return 0xFFEA;  // Alt_R
    default:
        return 0;
    }
}

// Printable keysyms pass unchanged; others go through the table and back, which folds duplicates
// into one key, so 0xFF89 becomes Tab (0xFF09). Each table entry has a way back, so 0 means the
// keysym is not in the table.
uint32_t keysymToPress(uint32_t wireKeysym)
{
    if (isPrintableKeysym(wireKeysym))
        return wireKeysym;
    KeyEntry entry{};
    if (!lookupKey(wireKeysym, &entry))
        return 0;
    return keysymForKey(entry);
}

// When the queue is full the new input is refused and the older ones stay; false tells the caller
// it was not taken.
bool InputQueue::push(const PendingInput &input)
{
    if (m_waiting.size() >= kMaxWaiting)
        return false;
    m_waiting.push_back(input);
    return true;
}

// Injects from the front until the queue is empty or the injector is busy, and returns how many
// were typed.
int InputQueue::drain(const Injector &inject)
{
    int injected = 0;
    while (!m_waiting.empty()) {
        const platform::TypeResult result = inject(m_waiting.front());
        // Leaves before the pop, so the busy input stays in front and is tried first next time,
        // keeping the order. Any other result removes the input, counted or not.
        if (result == platform::TypeResult::Busy)
            break;
        if (result == platform::TypeResult::Typed)
            ++injected;
        m_waiting.pop_front();
    }
    return injected;
}

// Peeks at up to n waiting characters without removing them. Inputs whose character is 0 are
// skipped and do not use up the limit.
std::vector<uint32_t> InputQueue::characters(size_t n) const
{
    std::vector<uint32_t> out;
    for (const PendingInput &input : m_waiting) {
        if (out.size() >= n)
            break;
        if (input.character)
            out.push_back(input.character);
    }
    return out;
}

// Returns a complete code point, or 0 while there is nothing to deliver. 0xD83D returns 0 and is
// remembered; 0xDE00 after it gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
uint32_t Utf16Joiner::feed(uint16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_high = unit;  // a lone high half before it is dropped
        return 0;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low half with no high half before it is dropped.
        if (!m_high)
            return 0;
        const uint32_t cp = 0x10000 + ((uint32_t(m_high) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00);
        m_high = 0;
        return cp;
    }
    // An ordinary unit ends a pending pair, so a later low half cannot join across it.
    m_high = 0;
    return unit;
}

// count says how many leading contacts take part; flags and positions must be set before this
// call.
TouchInjection TouchTracker::inject(int count) const
{
    TouchInjection out;
    out.count = count;
    out.contacts = m_contacts;
    return out;
}

// The index doubles as the contact id. The rectangle reaches 2 pixels each way: (100, 50) gives
// (98, 48) to (102, 52).
void TouchTracker::fill(int index, QPoint at)
{
    TouchContact &c = m_contacts[index];
    c.id = uint32_t(index);
    c.position = at;
    c.rectTopLeft = at - QPoint(2, 2);
    c.rectBottomRight = at + QPoint(2, 2);
    c.filled = true;
}

// Turns one touch action into the injections to perform, in list order. m_second remembers across
// calls that a second contact was put down; an unknown action gives an empty list.
std::vector<TouchInjection> TouchTracker::apply(uint8_t action, QPoint at)
{
    std::vector<TouchInjection> out;
    switch (action) {
    case 0:
        // Whatever was down is lifted before the new touch starts. fill() comes after that, so the
        // lift still carries the old position.
        m_contacts[0].flags = kTouchUp;
        if (m_second) {
            m_contacts[1].flags = kTouchUp;
            out.push_back(inject(2));
            m_second = false;
        } else {
            out.push_back(inject(1));
        }
        fill(0, at);
        m_contacts[0].flags = kTouchDown;
        out.push_back(inject(1));
        m_contacts[0].flags = kTouchUpdate;
        out.push_back(inject(1));
        break;
    case 1:
        // With a second contact recorded, this action just clears the record. After actions 2 and
        // 3, where 3 has already lifted both, no further lift is sent.
        if (m_second) {
            m_second = false;
        } else {
            m_contacts[0].flags = kTouchUp;
            out.push_back(inject(1));
        }
        break;
    case 2:
        // Reset first so that nothing of an earlier second touch remains; contact 0 goes along
        // with the flags it last had.
        m_contacts[1] = TouchContact();
        fill(1, at);
        m_contacts[1].flags = kTouchDown;
        out.push_back(inject(2));
        m_second = true;
        break;
    case 3:
        m_contacts[0].flags = kTouchUp;
        m_contacts[1].flags = kTouchUp;
        out.push_back(inject(2));
        break;
    case 4:
        m_contacts[0].position = at;
        // While a second contact is recorded, the first one's move is stored without an injection
        // and goes out with the next action 5, so both fingers move in one injection.
        if (!m_second) {
            m_contacts[0].flags = kTouchUpdate;
            out.push_back(inject(1));
        }
        break;
    case 5:
        m_contacts[1].position = at;
        m_contacts[0].flags = kTouchUpdate;
        m_contacts[1].flags = kTouchUpdate;
        out.push_back(inject(2));
        break;
    default:
        break;
    }
    return out;
}

}  // namespace inputrules
