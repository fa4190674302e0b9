#pragma once
// Frequency of a decoded tone: a zero-crossing estimate, confirmed by a Goertzel test at that
// frequency so that noise with the right crossing rate does not count as a tone.

#include <QVector>

namespace fakereceiver {
namespace tone {

// Dominant frequency of one channel of interleaved stereo PCM (0 when too quiet or too short).
double estimateFrequency(const QVector<qint16> &interleaved, int channel, int sampleRate = 44100);
// Share (0..1) of the windowed signal power at hz.
double powerShareAt(const QVector<qint16> &interleaved, int channel, double hz, int sampleRate = 44100);
// A tone at hz (within tolerance; 0 means max(5 Hz, 2 %)) dominates the channel.
bool isToneAt(const QVector<qint16> &interleaved, int channel, double hz, double tolerance = 0, int sampleRate = 44100);

}  // namespace tone
}  // namespace fakereceiver
