/*
 * Measures the pitch of one channel of interleaved stereo samples and checks that the pitch really
 * carries the sound. The channel is copied out, its mean removed, and the rising passes through
 * the mean are timed to a fraction of a sample. The tone check then measures the share of power at
 * the frequency found. No state is kept between calls.
 */
#include "toneanalysis.h"

#include <cmath>

namespace fakereceiver {
namespace tone {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSilence = 200.0;  // RMS below this (of 32767) is no tone

QVector<double> channelOf(const QVector<qint16> &interleaved, int channel)
{
    QVector<double> out;
    out.reserve(interleaved.size() / 2);
    for (int i = channel; i + 0 < interleaved.size(); i += 2)
        out.append(interleaved.at(i));
    return out;
}

double rms(const QVector<double> &x)
{
    if (x.isEmpty())
        return 0;
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return std::sqrt(sum / x.size());
}
}  // namespace

double estimateFrequency(const QVector<qint16> &interleaved, int channel, int sampleRate)
{
    QVector<double> x = channelOf(interleaved, channel);
    // Too few samples or too little level give 0, which isToneAt takes as no tone.
    if (x.size() < 256 || rms(x) < kSilence)
        return 0;
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= x.size();
    // Hysteresis around the mean keeps codec noise near zero from adding crossings.
    const double band = rms(x) * 0.1;
    int state = 0;
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = 1; i < x.size(); ++i) {
        const double v = x.at(i) - mean;
        // A rising pass counts only after the signal has been below -band, so the first rise from
        // state 0 is skipped: its start may lie before the samples.
        if (state <= 0 && v > band) {
            if (state < 0) {
                // Rising crossing: interpolate where the signal passed the mean.
                int j = i;
                // Goes back from the sample that left the band to the first one above the mean.
                // State -1 means an earlier sample lay below it, so j stays at least 1.
                while (j > 0 && x.at(j - 1) - mean > 0)
                    --j;
                const double a = x.at(j - 1) - mean, b = x.at(j) - mean;
                // Straight line between the two samples: with j = 10, a = -3 and b = 1 the pass is
                // at 9 + 3/4 = 9.75.
                const double t = (j - 1) + (a == b ? 0 : -a / (b - a));
                if (first < 0)
                    first = t;
                else
                    ++crossings;
                last = t;
            }
            state = 1;
        } else if (state >= 0 && v < -band) {
            state = -1;
        }
    }
    if (crossings < 2 || last <= first)
        return 0;
    // The passes after the first count whole periods: 10 periods over 441 samples at 44100 Hz give
    // 1000 Hz.
    return crossings * double(sampleRate) / (last - first);
}

double powerShareAt(const QVector<qint16> &interleaved, int channel, double hz, int sampleRate)
{
    QVector<double> x = channelOf(interleaved, channel);
    const int n = x.size();
    if (n < 256)
        return 0;
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= n;
    const double w = 2 * kPi * hz / sampleRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int i = 0; i < n; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
        const double v = (x.at(i) - mean) * win;
        energy += v * v;
        const double s = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    if (energy <= 0)
        return 0;
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A pure tone at hz gives power = 3/16 · A²N² · (1/3 N) / energy ≈ N · energy / 3.
    return std::min(1.0, 3.0 * power / (n * energy));
}

bool isToneAt(const QVector<qint16> &interleaved, int channel, double hz, double tolerance, int sampleRate)
{
    if (tolerance <= 0)
        tolerance = std::max(5.0, hz * 0.02);
    const double f = estimateFrequency(interleaved, channel, sampleRate);
    if (f <= 0 || std::fabs(f - hz) > tolerance)
        return false;
    // The power is measured at f, not hz, so an offset within the tolerance does not lower the
    // share.
    return powerShareAt(interleaved, channel, f, sampleRate) > 0.5;
}

}  // namespace tone
}  // namespace fakereceiver
