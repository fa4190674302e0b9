#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QString>

// The calls the software encoder makes into libavcodec. The library, and the seventy-odd
// libraries it brings along, are loaded when an encoder is first opened instead of when the
// program starts: an idle client does not map them.
struct AvCodecLibrary
{
    decltype(&avcodec_find_encoder_by_name) findEncoderByName = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_send_frame) sendFrame = nullptr;
    decltype(&avcodec_receive_packet) receivePacket = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;

    // The library, loaded on the first call (from any thread); null when it cannot be loaded,
    // with *error saying why.
    static const AvCodecLibrary *get(QString *error = nullptr);
};
