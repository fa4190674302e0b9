#pragma once

#include <QHostAddress>

#include <cstdint>
#include <memory>

class QUdpSocket;

// Writes the audio stream's datagrams to the receiver's data port: one AAC-ELD access unit per
// datagram, behind a 12-byte header (0x80, 0x60, the sequence number as big-endian u16 from 0, the
// millisecond tick as big-endian u32, 01 00 00 00), at most kDatagramBytes in all.
//
// Made and deleted on one thread (the audio thread), used by one other (the encoder thread): the
// socket gets its descriptor, and with it every object of Qt's that belongs to it, as it is made,
// so a send makes nothing and nothing is left to the sending thread to delete.
class AudioSender
{
public:
    static constexpr int kHeaderBytes = 12;
    static constexpr int kDatagramBytes = 2048;
    static constexpr int kMaxUnitBytes = kDatagramBytes - kHeaderBytes;

    // The header of a datagram, into kHeaderBytes bytes at out.
    static void writeHeader(uint8_t *out, uint16_t sequence, uint32_t tickMs);

    // The first datagram carries firstSequence.
    AudioSender(const QHostAddress &address, quint16 port, uint16_t firstSequence = 0);
    ~AudioSender();
    AudioSender(const AudioSender &) = delete;
    AudioSender &operator=(const AudioSender &) = delete;

    // One datagram: the header, stamped with the tick count now, then length bytes of unit. A
    // unit larger than kMaxUnitBytes is dropped (a debug line) and uses up no sequence number; a
    // failed send is not retried (the next unit follows 10 ms later anyway).
    void send(const uint8_t *unit, int length);

    // The sequence number the next datagram carries.
    uint16_t nextSequence() const { return m_sequence; }

private:
    std::unique_ptr<QUdpSocket> m_socket;
    QHostAddress m_address;
    quint16 m_port;
    bool m_bound = false;
    uint16_t m_sequence = 0;
};
