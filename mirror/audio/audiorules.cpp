#include "audiorules.h"

#include <algorithm>

namespace audiorules {

int selectVirtualOutput(const QStringList &descriptions)
{
    for (int i = 0; i < descriptions.size(); ++i) {
        const QString name = descriptions.at(i).toLower();
        if (name.contains(QLatin1String("virtual audio cable")) || name.contains(QLatin1String("screenshare")))
            return i;
    }
    return -1;
}

bool muteKeepsCapture(bool captureFromSameOutput, bool hardwareMute)
{
    return !captureFromSameOutput || hardwareMute;
}

SoundStep soundSetting(int value, int &lastSetting, int currentMute, bool muteAllowed)
{
    SoundStep step;
    if (value != lastSetting) {
        lastSetting = value;
        const bool wanted = value == 1;
        if (currentMute >= 0 && (currentMute == 1) != wanted && (!wanted || muteAllowed)) {
            step.setMute = true;
            step.mute = wanted;
        }
    }
    step.deliver = lastSetting != 0;
    return step;
}

int keepFirstTwoChannels(const float *in, int frames, int channels, float *out)
{
    const int outChannels = std::min(channels, 2);
    if (channels <= 0 || frames <= 0)
        return std::max(outChannels, 0);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = in[f * channels + c];
    return outChannels;
}

bool isDigitalSilence(const float *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

bool passPacket(bool silent, int &silentRun, int hangover)
{
    if (!silent) {
        silentRun = 0;
        return true;
    }
    if (silentRun < hangover) {
        ++silentRun;
        return true;
    }
    return false;
}

int encoderChunkBytes(int buffered, int lastBytes)
{
    if (lastBytes <= 0 || buffered < lastBytes)
        return 0;
    return lastBytes;
}

}  // namespace audiorules
