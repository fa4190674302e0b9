// Typed characters: the UTF-16 units of the Unicode records joined into characters.

#include "inputrules.h"

namespace inputrules {

uint32_t Utf16Joiner::feed(uint16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_high = unit;  // a lone high half before it is dropped
        return 0;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!m_high)
            return 0;
        const uint32_t cp = 0x10000 + ((uint32_t(m_high) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00);
        m_high = 0;
        return cp;
    }
    m_high = 0;
    return unit;
}

}  // namespace inputrules
