#pragma once

#include <atomic>
#include <cstdint>

class QTcpSocket;

// Writes the video stream's messages to the receiver on the thread that owns the socket: the
// 128-byte header in one write, then the payload in writes of at most videostream::kPieceSize
// bytes. Each write must have left the socket's buffer within videostream::kPieceTimeoutMs, and
// the header too before the message counts as sent. A stop request ends a message early, and
// that is not a failure. Every failure writes a debug line of its own.
class VideoSender
{
public:
    enum class Result { Sent, Stopped, Failed };

    // Both must outlive the sender.
    VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest);

    // One message: length payload bytes of the given type, its header stamped with tickMs.
    Result send(const uint8_t *data, int length, uint16_t type, uint32_t tickMs);

private:
    // Waits until everything written has left the socket's buffer; sentBytes and length only
    // name the place in the message in the debug line.
    Result drain(int sentBytes, int length);
    bool connected() const;

    QTcpSocket &m_socket;
    const std::atomic<int> &m_stopRequest;
};
