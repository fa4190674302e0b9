// Keys: the allow-list of keysyms a key record may press, the table from keysym to key, and the
// X keysym each key stands for.

#include "inputrules.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace inputrules {

bool isPrintableKeysym(uint32_t keysym)
{
    return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
}

namespace {
const std::map<uint32_t, KeyEntry> &keyTable()
{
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

namespace {
// Whether a row of the key's keysyms is for the plain key, the extended one, or either.
enum class KeyKind : uint8_t {
    Plain,
    Extended,
    Either,
};

struct KeysymRow
{
    uint8_t virtualKey;
    KeyKind kind;
    uint32_t keysym;
};

// The X keysym of each key the key table names, sorted by virtual key and then kind. The
// keypad's navigation keys are the plain rows of the keys whose extended rows are the dedicated
// ones; a key with one keysym has one row for either kind.
constexpr KeysymRow kKeysymRows[] = {
    {0x03, KeyKind::Either, 0xFF6B},    // Break
    {0x08, KeyKind::Either, 0xFF08},    // BackSpace
    {0x09, KeyKind::Either, 0xFF09},    // Tab
    {0x0C, KeyKind::Either, 0xFF0B},    // Clear
    {0x0D, KeyKind::Plain, 0xFF0D},     // Return
    {0x0D, KeyKind::Extended, 0xFF8D},  // KP_Enter
    {0x10, KeyKind::Either, 0xFFE1},    // Shift_L
    {0x11, KeyKind::Plain, 0xFFE3},     // Control_L
    {0x11, KeyKind::Extended, 0xFFE4},  // Control_R
    {0x12, KeyKind::Either, 0xFFE9},    // Alt_L
    {0x13, KeyKind::Either, 0xFF13},    // Pause
    {0x15, KeyKind::Either, 0xFF2E},    // Kana_Shift
    {0x19, KeyKind::Either, 0xFF21},    // Kanji
    {0x1B, KeyKind::Either, 0xFF1B},    // Escape
    {0x20, KeyKind::Either, 0x0020},    // space
    {0x21, KeyKind::Plain, 0xFF9A},     // KP_Prior
    {0x21, KeyKind::Extended, 0xFF55},  // Prior
    {0x22, KeyKind::Plain, 0xFF9B},     // KP_Next
    {0x22, KeyKind::Extended, 0xFF56},  // Next
    {0x23, KeyKind::Plain, 0xFF9C},     // KP_End
    {0x23, KeyKind::Extended, 0xFF57},  // End
    {0x24, KeyKind::Plain, 0xFF95},     // KP_Home
    {0x24, KeyKind::Extended, 0xFF50},  // Home
    {0x25, KeyKind::Plain, 0xFF96},     // KP_Left
    {0x25, KeyKind::Extended, 0xFF51},  // Left
    {0x26, KeyKind::Plain, 0xFF97},     // KP_Up
    {0x26, KeyKind::Extended, 0xFF52},  // Up
    {0x27, KeyKind::Plain, 0xFF98},     // KP_Right
    {0x27, KeyKind::Extended, 0xFF53},  // Right
    {0x28, KeyKind::Plain, 0xFF99},     // KP_Down
    {0x28, KeyKind::Extended, 0xFF54},  // Down
    {0x29, KeyKind::Either, 0xFF60},    // Select
    {0x2B, KeyKind::Either, 0xFF62},    // Execute
    {0x2C, KeyKind::Either, 0xFF61},    // Print
    {0x2D, KeyKind::Plain, 0xFF9E},     // KP_Insert
    {0x2D, KeyKind::Extended, 0xFF63},  // Insert
    {0x2E, KeyKind::Plain, 0xFF9F},     // KP_Delete
    {0x2E, KeyKind::Extended, 0xFFFF},  // Delete
    {0x2F, KeyKind::Either, 0xFF6A},    // Help
    {0x5B, KeyKind::Either, 0xFFEB},    // Super_L
    {0x60, KeyKind::Either, 0xFFB0},    // KP_0
    {0x61, KeyKind::Either, 0xFFB1},    // KP_1
    {0x62, KeyKind::Either, 0xFFB2},    // KP_2
    {0x63, KeyKind::Either, 0xFFB3},    // KP_3
    {0x64, KeyKind::Either, 0xFFB4},    // KP_4
    {0x65, KeyKind::Either, 0xFFB5},    // KP_5
    {0x66, KeyKind::Either, 0xFFB6},    // KP_6
    {0x67, KeyKind::Either, 0xFFB7},    // KP_7
    {0x68, KeyKind::Either, 0xFFB8},    // KP_8
    {0x69, KeyKind::Either, 0xFFB9},    // KP_9
    {0x6A, KeyKind::Either, 0xFFAA},    // KP_Multiply
    {0x6B, KeyKind::Either, 0xFFAB},    // KP_Add
    {0x6C, KeyKind::Either, 0xFFAC},    // KP_Separator
    {0x6D, KeyKind::Either, 0xFFAD},    // KP_Subtract
    {0x6E, KeyKind::Either, 0xFFAE},    // KP_Decimal
    {0x6F, KeyKind::Either, 0xFFAF},    // KP_Divide
    {0x70, KeyKind::Either, 0xFFBE},    // F1
    {0x71, KeyKind::Either, 0xFFBF},    // F2
    {0x72, KeyKind::Either, 0xFFC0},    // F3
    {0x73, KeyKind::Either, 0xFFC1},    // F4
    {0x74, KeyKind::Either, 0xFFC2},    // F5
    {0x75, KeyKind::Either, 0xFFC3},    // F6
    {0x76, KeyKind::Either, 0xFFC4},    // F7
    {0x77, KeyKind::Either, 0xFFC5},    // F8
    {0x78, KeyKind::Either, 0xFFC6},    // F9
    {0x79, KeyKind::Either, 0xFFC7},    // F10
    {0x7A, KeyKind::Either, 0xFFC8},    // F11
    {0x7B, KeyKind::Either, 0xFFC9},    // F12
    {0x7C, KeyKind::Either, 0xFFCA},    // F13
    {0x7D, KeyKind::Either, 0xFFCB},    // F14
    {0x7E, KeyKind::Either, 0xFFCC},    // F15
    {0x7F, KeyKind::Either, 0xFFCD},    // F16
    {0x80, KeyKind::Either, 0xFFCE},    // F17
    {0x81, KeyKind::Either, 0xFFCF},    // F18
    {0x82, KeyKind::Either, 0xFFD0},    // F19
    {0x83, KeyKind::Either, 0xFFD1},    // F20
    {0x84, KeyKind::Either, 0xFFD2},    // F21
    {0x85, KeyKind::Either, 0xFFD3},    // F22
    {0x86, KeyKind::Either, 0xFFD4},    // F23
    {0x87, KeyKind::Either, 0xFFD5},    // F24
    {0xA1, KeyKind::Either, 0xFFE2},    // Shift_R
    {0xA5, KeyKind::Either, 0xFFEA},    // Alt_R
};

constexpr bool rowBefore(const KeysymRow &a, const KeysymRow &b)
{
    return a.virtualKey != b.virtualKey ? a.virtualKey < b.virtualKey : a.kind < b.kind;
}

constexpr bool rowsSorted()
{
    for (size_t i = 1; i < std::size(kKeysymRows); ++i) {
        if (!rowBefore(kKeysymRows[i - 1], kKeysymRows[i]))
            return false;
    }
    return true;
}
static_assert(rowsSorted(), "kKeysymRows must stay sorted by virtual key and kind, one row each");
}  // namespace

uint32_t keysymForKey(const KeyEntry &entry)
{
    const KeyKind kind = entry.extended ? KeyKind::Extended : KeyKind::Plain;
    auto row = std::lower_bound(std::begin(kKeysymRows), std::end(kKeysymRows), entry.virtualKey,
                                [](const KeysymRow &r, uint8_t vk) { return r.virtualKey < vk; });
    for (; row != std::end(kKeysymRows) && row->virtualKey == entry.virtualKey; ++row) {
        if (row->kind == kind || row->kind == KeyKind::Either)
            return row->keysym;
    }
    return 0;
}

uint32_t keysymToPress(uint32_t wireKeysym)
{
    if (isPrintableKeysym(wireKeysym))
        return wireKeysym;
    KeyEntry entry{};
    if (!lookupKey(wireKeysym, &entry))
        return 0;
    return keysymForKey(entry);
}

Injections keyRecord(const InputEvent &e)
{
    // The key the table names is pressed, not the wire keysym as it stands (KP_Space is a space,
    // KP_F1 is F1); action 0 releases it, any other value presses it.
    const uint32_t press = keysymToPress(e.code());
    if (!press)
        return {};
    return {Injection::keyStep(press, e.action() != 0)};
}

bool KeyboardKeyStroke::feed(const InputEvent &e)
{
    const bool press = e.action() != 0;
    const bool toggles = press || !m_pressed;
    m_pressed = press;
    return toggles;
}

}  // namespace inputrules
