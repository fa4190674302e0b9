#pragma once
// Decodes the raw AAC-ELD frames of the audio stream (44.1 kHz, stereo, 480 samples) with
// fdk-aac's decoder, configured from the fixed AudioSpecificConfig (the stream carries none).

#include <QByteArray>
#include <QString>
#include <QVector>

namespace fakereceiver {

class EldDecoder
{
public:
    EldDecoder();
    ~EldDecoder();
    EldDecoder(const EldDecoder &) = delete;
    EldDecoder &operator=(const EldDecoder &) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // Decodes every access unit in payload; appends interleaved stereo samples to pcm and
    // returns the samples per channel produced, or -1 with error.
    int decode(const QByteArray &payload, QVector<qint16> *pcm, QString *error);

private:
    void *m_handle = nullptr;
};

}  // namespace fakereceiver
