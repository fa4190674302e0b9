#include "audiosender.h"

#include "foundation/byteorder.h"
#include "foundation/qslog/qslog.h"
#include "platform/clock.h"

#include <QUdpSocket>

#include <cstring>

void AudioSender::writeHeader(uint8_t *out, uint16_t sequence, uint32_t tickMs)
{
    out[0] = 0x80;  // version 2, no padding, no extension, no contributing sources
    out[1] = 0x60;  // payload type 96, marker clear
    byteorder::putBe16(out + 2, sequence);
    byteorder::putBe32(out + 4, tickMs);
    byteorder::putBe32(out + 8, 0x01000000u);
}

AudioSender::AudioSender(const QHostAddress &address, quint16 port, uint16_t firstSequence)
    : m_socket(new QUdpSocket), m_address(address), m_port(port), m_sequence(firstSequence)
{
    // Low delay and a 1024-byte send buffer, asked of the new socket. Qt keeps an option only for
    // a socket that already has a descriptor, and this one gets its descriptor from the binding
    // below, so neither takes effect: the socket has the system's send buffer, as it always had
    // (mirror/audio/README.md, Departures, says why they are not asked again after the binding).
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024);
    // The same binding the first datagram would make on its own (any address, both protocols, a
    // port of the system's choice), made here so that the socket's descriptor and Qt's objects
    // behind it belong to this thread, not to the one that sends.
    m_bound = m_socket->bind(QHostAddress(QHostAddress::Any), 0);
    if (!m_bound)
        QLOG_DEBUG() << "audio socket not bound, nothing will be sent:" << m_socket->errorString();
}

AudioSender::~AudioSender() = default;

void AudioSender::send(const uint8_t *unit, int length)
{
    if (!m_bound || !unit || length <= 0)
        return;
    if (length > kMaxUnitBytes) {
        QLOG_DEBUG() << "audio unit of" << length << "bytes is larger than a datagram, dropped";
        return;
    }
    uint8_t datagram[kDatagramBytes];
    writeHeader(datagram, m_sequence, platform::tickCount());
    m_sequence = uint16_t(m_sequence + 1);
    std::memcpy(datagram + kHeaderBytes, unit, size_t(length));
    m_socket->writeDatagram(reinterpret_cast<const char *>(datagram), length + kHeaderBytes, m_address, m_port);
}
