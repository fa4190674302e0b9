#pragma once

// Puts the receiver's screenshot pieces back together into whole JPEG pictures.
//
// The receiver cuts each picture into numbered pieces (index 0 .. last index). A picture is
// handed out when its last piece completes a run of pieces that came in order, the bytes add up
// to the announced image size, and the picture before it went through cleanly ("valid"): after
// a fresh start, a gap, a repeat or an overflow, one picture is used to get back in step and is
// not shown. Pictures of one or two pieces never complete this way; a picture whose last piece
// was lost is still shown when the next one starts, if it came out well over the size announced
// before (see feed()). "Valid" belongs to the process: the screenshot loader hands it from one
// preview to the next, so only the first picture after start-up is withheld.

#include "previewwire.h"

#include <QByteArray>

class Reassembler
{
public:
    // The buffer never grows past max(announced image size, kMinBufferLimit), and never past
    // kMaxBufferLimit: a longer picture is dropped and reassembly starts over.
    static constexpr int kMinBufferLimit = 8 * 1024 * 1024;
    static constexpr int kMaxBufferLimit = 32 * 1024 * 1024;

    struct Result
    {
        QByteArray picture;        // a whole picture to show, else empty
        bool playedEarly = false;  // shown on the next picture's first piece, its last one lost
        bool overflow = false;     // the buffer outgrew its bound and was reset
    };

    // valid: whether the next complete picture may be shown (false after a fresh start).
    explicit Reassembler(bool valid = false) : m_valid(valid) {}

    // Takes one parsed datagram. Datagrams of a type other than 1 change nothing.
    Result feed(const previewwire::ScreenshotChunk &chunk);

    // Back to the state of a fresh start (the next complete picture is not shown).
    void reset();

    int index() const { return m_index; }
    bool valid() const { return m_valid; }
    int bufferSize() const { return m_buffer.size(); }
    int previousSize() const { return m_previousSize; }

private:
    void append(const previewwire::ScreenshotChunk &chunk, Result *result);

    qint32 m_index = 0;
    bool m_valid = false;
    QByteArray m_buffer;
    qint32 m_previousSize = 0;
};
