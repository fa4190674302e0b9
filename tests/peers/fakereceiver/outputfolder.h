#pragma once
// Writes what the receiver decoded to a folder for a person to look at: frames/*.png,
// audio.wav (44.1 kHz stereo 16-bit, header kept valid while it grows) and events.jsonl.

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QString>

namespace fakereceiver {

class OutputFolder
{
public:
    explicit OutputFolder(const QString &dir);
    bool isOk() const { return m_ok; }
    QString errorString() const { return m_error; }

    void writeEvent(const QJsonObject &event);
    void writeFrame(const QImage &image, int index);
    void appendPcm(const qint16 *interleavedStereo, int framesPerChannel);

private:
    void writeWavHeader();

    QString m_dir;
    bool m_ok = false;
    QString m_error;
    QFile m_events;
    QFile m_wav;
    quint32 m_pcmBytes = 0;
};

}  // namespace fakereceiver
