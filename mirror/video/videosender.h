#pragma once

#include <atomic>
#include <cstdint>

class QTcpSocket;

// Writes the video stream's messages to the receiver on the thread that owns the socket: the
// 128-byte header in one write, then the payload in writes of at most videostream::kPieceSize
// bytes. After each piece it waits up to videostream::kPieceTimeoutMs for what was written to
// leave the socket's own buffer, and goes on whether it left or not: a receiver that pauses
// reading for a while gets every byte, in order, once it reads again, and the cast goes on.
//
// A stop request ends a message early, and so does a connection lost while it is written; neither
// is a failure (the next message then fails, as the socket is no longer connected). Only a socket
// that is not connected when a message begins, or one that refuses a write, fails it.
//
// Qt's socket buffer has no bound of its own: while the receiver reads nothing, every piece whose
// wait ran out stays there. Once kQueueLimitBytes wait in it (minutes of a receiver that reads
// nothing), the next piece waits for room instead of being added, so memory stays bounded.
class VideoSender
{
public:
    enum class Result {
        Sent,            // every piece written (some may still wait in the socket's buffer)
        Stopped,         // a stop request ended the message early
        ConnectionLost,  // the connection went while the message was written
        Failed,          // not connected at the start, or a write refused
    };

    static constexpr int kQueueLimitBytes = 64 * 1024;
    // How often a wait looks at the stop request.
    static constexpr int kStopCheckMs = 50;

    struct Limits
    {
        int pieceTimeoutMs;
        int queueLimitBytes;
    };
    static Limits defaultLimits();

    // Both must outlive the sender.
    VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest);
    VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest, const Limits &limits);

    // One message: length payload bytes of the given type, its header stamped with tickMs.
    Result send(const uint8_t *data, int length, uint16_t type, uint32_t tickMs);

    // Pieces whose wait ran out before they left the socket's buffer (any thread may read it).
    int latePieces() const { return m_latePieces.load(); }

private:
    enum class Wait { Done, TimedOut, Stopped, ConnectionLost };
    // Waits until no more than `left` bytes remain in the socket's buffer, at most timeoutMs
    // (no limit when negative), looking at the stop request and the connection as it goes.
    // sentBytes and length only name the place in the message in a debug line.
    Wait waitUntilLeft(int64_t left, int timeoutMs, int sentBytes, int length);
    bool connected() const;

    QTcpSocket &m_socket;
    const std::atomic<int> &m_stopRequest;
    Limits m_limits;
    std::atomic<int> m_latePieces{0};
};
