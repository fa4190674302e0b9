/*
 * Stores decoded pictures, sound and events below one folder. The constructor makes the folder and
 * opens both files; if that fails m_ok stays false and the write methods do nothing. Each block of
 * sound is followed by a rewritten WAV header, so the file can be played at any point between
 * blocks.
 */
#include "outputfolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QtEndian>

namespace fakereceiver {

OutputFolder::OutputFolder(const QString &dir) : m_dir(dir)
{
    if (!QDir().mkpath(dir + QStringLiteral("/frames"))) {
        m_error = QStringLiteral("cannot make %1").arg(dir);
        return;
    }
    m_events.setFileName(dir + QStringLiteral("/events.jsonl"));
    m_wav.setFileName(dir + QStringLiteral("/audio.wav"));
    if (!m_events.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !m_wav.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write in %1").arg(dir);
        return;
    }
    writeWavHeader();
    m_ok = true;
}

void OutputFolder::writeEvent(const QJsonObject &event)
{
    if (!m_ok)
        return;
    m_events.write(QJsonDocument(event).toJson(QJsonDocument::Compact));
    // One compact object per line, flushed at once so that a reader can follow the file while the
    // receiver runs.
    m_events.write("\n");
    m_events.flush();
}

void OutputFolder::writeFrame(const QImage &image, int index)
{
    if (!m_ok || image.isNull())
        return;
    // Light compression: the receiver thread also answers the client meanwhile.
    image.save(QStringLiteral("%1/frames/frame-%2.png").arg(m_dir).arg(index, 6, 10, QLatin1Char('0')), "PNG", 90);
}

void OutputFolder::appendPcm(const qint16 *interleavedStereo, int framesPerChannel)
{
    if (!m_ok || framesPerChannel <= 0)
        return;
    // Four bytes per frame: two channels of two bytes. 441 frames make 1764 bytes.
    QByteArray bytes(framesPerChannel * 4, Qt::Uninitialized);
    for (int i = 0; i < framesPerChannel * 2; ++i)
        qToLittleEndian<qint16>(interleavedStereo[i], reinterpret_cast<uchar *>(bytes.data()) + 2 * i);
    // writeWavHeader() leaves the position at 44, right behind the header, so each append must
    // seek past the sound already written.
    m_wav.seek(44 + qint64(m_pcmBytes));
    m_wav.write(bytes);
    m_pcmBytes += quint32(bytes.size());
    writeWavHeader();
    m_wav.flush();
}

void OutputFolder::writeWavHeader()
{
    uchar h[44];
    auto put32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    auto put16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the sound. After 1764 bytes
    // of sound it is 1800, and the data size at offset 40 is 1764.
    put32(4, 36 + m_pcmBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);  // channels
    put32(24, 44100);
    put32(28, 44100 * 4);  // byte rate
    put16(32, 4);          // block align
    put16(34, 16);         // bits
    memcpy(h + 36, "data", 4);
    put32(40, m_pcmBytes);
    m_wav.seek(0);
    m_wav.write(reinterpret_cast<const char *>(h), 44);
}

}  // namespace fakereceiver
