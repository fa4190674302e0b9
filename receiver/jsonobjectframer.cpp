/*
 * Scans each read byte by byte, keeping the unfinished object, its depth and its string state
 * between calls, so an object split over reads comes out whole.
 */
#include "jsonobjectframer.h"

QList<QByteArray> JsonObjectFramer::feed(const QByteArray &bytes)
{
    QList<QByteArray> out;
    m_skipped.clear();
    const int nul = bytes.indexOf('\0');
    const QByteArray in = nul < 0 ? bytes : bytes.left(nul);
    const auto skip = [this](char c) {
        if (m_skipped.size() < 256 && c != ' ' && c != '\r' && c != '\n' && c != '\t')
            m_skipped.append(c);
    };

    for (char c : in) {
        if (m_buffer.isEmpty()) {
            if (c != '{') {
                skip(c);  // nothing of an object yet
                continue;
            }
            // A buffer dropped for size leaves these stale, so each object resets them; its
            // opening brace then raises the depth to 1 below.
            m_depth = 0;
            m_inString = false;
            m_escape = false;
        }
        m_buffer.append(c);
        if (m_buffer.size() > kMaxPending) {
            m_buffer.clear();  // an answer never grows this large: drop it and resynchronise
            ++m_overflows;
            continue;
        }
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if (c == '}' || c == ']') {
            // Braces and brackets share one count: {"a":[1]} goes 1, 2, 1, 0.
            if (--m_depth == 0) {
                out.append(m_buffer);
                m_buffer.clear();
            }
        }
    }
    // Bytes after the zero are only noted, not framed; an object still open continues with the
    // next read.
    if (nul >= 0)
        for (char c : bytes.mid(nul + 1, 256))
            skip(c);
    return out;
}
