#pragma once

#include <mutex>

// What the capture's latest packet was, as the encoder needs it: its size (the encoder takes the
// buffered sound in chunks of that size), its rate and its channels. 0 each before the first.
struct CapturePacket
{
    int bytes = 0;
    int sampleRate = 0;
    int channels = 0;
};

// The record the capture thread publishes every packet's description in and the encoder thread
// reads on every pass: the three values are always those of one packet.
class LatestCapturePacket
{
public:
    void publish(const CapturePacket &packet)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packet = packet;
    }
    CapturePacket read() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packet;
    }

private:
    mutable std::mutex m_mutex;
    CapturePacket m_packet;
};
