#include "jsonobjectframer.h"

QList<QByteArray> JsonObjectFramer::feed(const QByteArray &bytes)
{
    QList<QByteArray> out;
    const int nul = bytes.indexOf('\0');
    const QByteArray in = nul < 0 ? bytes : bytes.left(nul);

    for (char c : in) {
        if (m_buffer.isEmpty()) {
            if (c != '{')
                continue; // nothing of an object yet: skip
            m_depth = 0;
            m_inString = false;
            m_escape = false;
        }
        m_buffer.append(c);
        if (m_buffer.size() > kMaxPending) {
            m_buffer.clear(); // an answer never grows this large: drop it and resynchronise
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
            if (--m_depth == 0) {
                out.append(m_buffer);
                m_buffer.clear();
            }
        }
    }
    return out;
}
