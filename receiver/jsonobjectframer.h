#pragma once

// Cuts a TCP byte stream into complete top-level JSON objects: brace counting that knows about
// strings and escapes. Bytes before an object's opening brace are dropped; the bytes after a
// complete object wait for the next one. A read is cut at its first zero byte.

#include <QByteArray>
#include <QList>

class JsonObjectFramer
{
public:
    // Above this many buffered bytes without a complete object, the buffer is dropped.
    static constexpr int kMaxPending = 64 * 1024;

    // Adds one read's bytes and returns every object completed by them, in order.
    QList<QByteArray> feed(const QByteArray &bytes);

    int pendingBytes() const { return m_buffer.size(); }
    // What the last feed() threw away outside any object (whitespace aside), and what followed
    // a zero byte: for the log.
    QByteArray lastSkipped() const { return m_skipped; }
    // How many times a buffer was dropped for size.
    int overflows() const { return m_overflows; }

private:
    QByteArray m_buffer;  // starts at '{' when not empty
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    int m_overflows = 0;
    QByteArray m_skipped;
};
