/*
 * Makes the choices a sound capture depends on: which output to use, which saved values to accept,
 * when to mute, and which packets and how many bytes go on. No state is kept here; the last option
 * value and the silence count live with the caller, who must pass the same variables back on each
 * call. Restore values pass through small readers that leave a field at its default and note the
 * key when the value is unusable.
 */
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

bool isCastOutputId(const QString &id)
{
    const QLatin1String base(kCastOutputId);
    if (!id.startsWith(base) || id.size() > 64)
        return false;
    // isLetterOrNumber() also accepts letters outside ASCII, hence the extra limit of 128. The
    // bare base name has an empty suffix and passes.
    for (const QChar c : id.mid(base.size()))
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return false;
    return true;
}

QString freeCastOutputId(const QStringList &taken)
{
    QString id = QString::fromLatin1(kCastOutputId);
    // With "norvalt_cast" and "norvalt_cast.2" taken, n reaches 3 and "norvalt_cast.3" is
    // returned. The suffix uses only characters that isCastOutputId accepts.
    for (int n = 2; taken.contains(id); ++n)
        id = QString::fromLatin1(kCastOutputId) + QLatin1Char('.') + QString::number(n);
    return id;
}

namespace {

// An output's identifier as a record may hold it: printable, of a sane length.
bool usableOutputId(const QString &id)
{
    if (id.isEmpty() || id.size() > 256)
        return false;
    for (const QChar c : id)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

// A flag as QSettings writes one ("true"/"false"); anything else is unusable.
void readFlag(const QVariantMap &values, const QString &key, bool &out, QStringList &problems)
{
    // A missing key is not a problem: out keeps its default and nothing is noted.
    if (!values.contains(key))
        return;
    const QString text = values.value(key).toString();
    if (text == QLatin1String("true") || text == QLatin1String("false")) {
        out = text == QLatin1String("true");
        return;
    }
    problems << key;
}

void readName(const QVariantMap &values, const QString &key, bool (*usable)(const QString &), QString &out,
              QStringList &problems)
{
    if (!values.contains(key))
        return;
    const QString name = values.value(key).toString();
    if (usable(name))
        out = name;
    else
        problems << key;
}

void readNumber(const QVariantMap &values, const QString &key, int lowest, int highest, int &out, QStringList &problems)
{
    if (!values.contains(key))
        return;
    bool ok = false;
    // Text that is no number, or one too large for an int, clears ok and is noted like a value out
    // of range.
    const int v = values.value(key).toString().toInt(&ok);
    if (ok && v >= lowest && v <= highest) {
        out = v;
        return;
    }
    problems << key;
}

}  // namespace

namespace {
// A new key has to be added both to readRestoreRecord and to the list in restoreRecordKeys.
const char *const kDeviceKey = "device";
const char *const kDefaultChangedKey = "defaultChanged";
const char *const kMuteChangedKey = "muteChanged";
const char *const kSavedMuteKey = "savedMute";
const char *const kCastOutputKey = "castOutput";
const char *const kCastModuleKey = "castModule";
}  // namespace

RestoreRecord readRestoreRecord(const QVariantMap &values)
{
    RestoreRecord r;
    readName(values, QLatin1String(kDeviceKey), usableOutputId, r.device, r.problems);
    readFlag(values, QLatin1String(kDefaultChangedKey), r.defaultChanged, r.problems);
    readFlag(values, QLatin1String(kMuteChangedKey), r.muteChanged, r.problems);
    readNumber(values, QLatin1String(kSavedMuteKey), -1, 1, r.savedMute, r.problems);
    const QString castKey = QLatin1String(kCastOutputKey);
    readName(values, castKey, isCastOutputId, r.castOutput, r.problems);
    readNumber(values, QLatin1String(kCastModuleKey), -1, 0x7fffffff, r.castModule, r.problems);
    // A cast output that names the previous default would remove the PC's own output.
    if (!r.castOutput.isEmpty() && r.castOutput == r.device) {
        r.problems << castKey;
        r.castOutput.clear();
    }
    return r;
}

QStringList restoreRecordKeys()
{
    QStringList keys;
    for (const char *key :
         {kDeviceKey, kDefaultChangedKey, kMuteChangedKey, kSavedMuteKey, kCastOutputKey, kCastModuleKey})
        keys << QLatin1String(key);
    return keys;
}

bool muteKeepsCapture(bool captureFromSameOutput, bool hardwareMute)
{
    return !captureFromSameOutput || hardwareMute;
}

SoundStep soundSetting(int value, int &lastSetting, int currentMute, bool muteAllowed)
{
    SoundStep step;
    // The mute is touched only when the option changes, so a mute changed by hand in between stays
    // until the next change.
    if (value != lastSetting) {
        step.changed = true;
        lastSetting = value;
        const bool wanted = value == 1;
        // An unreadable mute (-1) or one already as wanted is left alone. Only muting needs
        // muteAllowed; unmuting goes ahead without it.
        if (currentMute >= 0 && (currentMute == 1) != wanted && (!wanted || muteAllowed)) {
            step.setMute = true;
            step.mute = wanted;
        }
    }
    // lastSetting equals value by now, changed or not, so 2 delivers as 1 does.
    step.deliver = lastSetting != 0;
    return step;
}

int keepFirstTwoChannels(const float *in, int frames, int channels, float *out)
{
    const int outChannels = std::min(channels, 2);
    if (channels <= 0 || frames <= 0)
        return std::max(outChannels, 0);
    // With 6 channels, frame 1 is read from in[6] and in[7] and written to out[2] and out[3].
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = in[f * channels + c];
    return outChannels;
}

bool isDigitalSilence(const float *samples, size_t count)
{
    // Negative zero compares equal to zero and counts as silence; an empty packet is silent too.
    for (size_t i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

bool passPacket(bool silent, bool streamPlaying, int &silentRun, int hangover)
{
    if (!silent || streamPlaying) {
        silentRun = 0;
        return true;
    }
    // With hangover 3 and silentRun 0, three silent packets pass and the fourth is held back. The
    // count stops at hangover, so long silence cannot overflow it.
    if (silentRun < hangover) {
        ++silentRun;
        return true;
    }
    return false;
}

int encoderChunkBytes(int buffered, int lastBytes)
{
    // With lastBytes 400, 399 buffered bytes give 0 and 900 give 400, leaving 500 for later calls.
    if (lastBytes <= 0 || buffered < lastBytes)
        return 0;
    return lastBytes;
}

}  // namespace audiorules
