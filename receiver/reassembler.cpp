#include "reassembler.h"

#include <algorithm>
#include <limits>

Reassembler::Result Reassembler::feed(const previewwire::ScreenshotChunk &chunk)
{
    Result result;
    if (chunk.type != 1)
        return result;

    const qint32 I = m_index;
    const qint32 J = chunk.index;
    const qint32 L = chunk.lastIndex;

    if (I > 0 && I < L && J == L) {
        // The last piece after an unbroken run.
        m_index = 0;
        append(chunk, &result);
        if (!result.overflow) {
            if (m_valid && chunk.imageSize == m_buffer.size())
                result.picture = m_buffer;
            m_valid = true;
            m_buffer.clear();
        }
    } else if (J != 0) {
        // The guard first: I + 1 must not overflow for an index from the network.
        if (I != std::numeric_limits<qint32>::max() && J == I + 1) {
            m_index = J;
            append(chunk, &result);
        } else {
            // A gap, a repeat or a negative index: this picture is lost.
            m_index = J;
            m_valid = false;
        }
    } else if (I == 0) {
        append(chunk, &result);
    } else if (I > 0) {
        // The next picture starts while the last piece of this one never came.
        m_index = 0;
        if (m_valid && qint64(m_buffer.size()) - m_previousSize > 2500) {
            result.picture = m_buffer;
            result.playedEarly = true;
        }
        m_valid = true;
        m_buffer.clear();
        append(chunk, &result);
    } else {
        m_index = 0;
        m_valid = false;
    }

    m_previousSize = chunk.imageSize;
    return result;
}

void Reassembler::append(const previewwire::ScreenshotChunk &chunk, Result *result)
{
    const int limit = std::min(std::max(chunk.imageSize, qint32(kMinBufferLimit)), qint32(kMaxBufferLimit));
    if (qint64(m_buffer.size()) + chunk.payload.size() > limit) {
        // Pieces that never complete a picture (one-piece pictures, a hostile sender) must not
        // grow the buffer without end.
        m_buffer.clear();
        m_buffer.squeeze();
        m_index = 0;
        m_valid = false;
        result->overflow = true;
        return;
    }
    m_buffer.append(chunk.payload);
}

void Reassembler::reset()
{
    m_index = 0;
    m_valid = false;
    m_buffer.clear();
    m_buffer.squeeze();
    m_previousSize = 0;
}
