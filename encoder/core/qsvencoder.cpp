/*
 * Puts QSVEncoderImpl behind the screen encoder interface and caches whether hardware encoding is
 * usable. init derives the output size, bit rate and input format, then passes them on with a
 * header buffer that initEncoder fills. getHeader later copies from that buffer, while encode
 * hands frames straight through, so both depend on a successful init.
 */
#include "qsvencoder.h"

#include "encodersize.h"
#include "qsvencoderimpl.h"
#include "foundation/qslog/qslog.h"

#include <atomic>
#include <cstring>

namespace {

// -1 means not asked yet, 0 no, 1 yes.
std::atomic<int> g_hardwareAvailable{-1};

}  // namespace

void forgetHardwareEncoderProbe()
{
    g_hardwareAvailable.store(-1);
}

int isHardwareEncoderAvailable()
{
    int answer = g_hardwareAvailable.load();
    if (answer == -1) {
        // Constructing the object runs the whole test; it is destroyed again at the end of this
        // block.
        QSVEncoderImpl probe;
        answer = probe.isUsable() ? 1 : 0;
        g_hardwareAvailable.store(answer);
    }
    return answer;
}

QSVEncoder::QSVEncoder() : m_impl(new QSVEncoderImpl)
{
}

QSVEncoder::~QSVEncoder()
{
    close();
}

// The output size and fps choose the tier, the source area the rate within it. 1280x720 at 30 fps
// gives 1280 * 5.5 * 720 = 5068800 bit/s; at 60 fps the factor 8.5 gives 7833600. Sources above
// 1296000 pixels get a fixed rate.
int QSVEncoder::targetBitRate(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int fps)
{
    const long long srcArea = static_cast<long long>(srcWidth) * srcHeight;
    const bool high = fps > 30 || static_cast<long long>(dstWidth) * dstHeight > 2073600;
    if (high)
        return srcArea > 1296000
                   ? 0xA00000
                   : static_cast<int>(static_cast<float>(srcWidth) * 8.5f * static_cast<float>(srcHeight));
    return srcArea > 1296000 ? 0x500000
                             : static_cast<int>(static_cast<float>(srcWidth) * 5.5f * static_cast<float>(srcHeight));
}

int QSVEncoder::init(int srcWidth, int srcHeight, int /*highQuality*/, int fps, int maxWidth, int maxHeight)
{
    close();

    const encodersize::Size dst = encodersize::scaledOutputSize(srcWidth, srcHeight, maxWidth, maxHeight);
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = dst.width;
    m_dstHeight = dst.height;

    const int bitRate = targetBitRate(srcWidth, srcHeight, dst.width, dst.height, fps);
    m_directInput = (dst.width == srcWidth && dst.height == srcHeight) ? 1 : 0;

    m_header = std::make_unique<uint8_t[]>(kHeaderCapacity);
    m_headerLen = 0;

    QSVEncoderParams params;
    params.dstWidth = static_cast<mfxU16>(dst.width);
    params.dstHeight = static_cast<mfxU16>(dst.height);
    params.srcWidth = static_cast<mfxU16>(srcWidth);
    params.srcHeight = static_cast<mfxU16>(srcHeight);
    // The field has 16 bits and counts kbit/s: 0xA00000 becomes 10485.
    params.targetKbps = static_cast<mfxU16>(bitRate / 1000);
    params.frameRateN = static_cast<mfxU16>(fps);
    params.frameRateD = 1;
    params.targetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    params.fourCC = m_directInput ? MFX_FOURCC_RGB4 : MFX_FOURCC_NV12;
    params.header = m_header.get();
    params.headerLen = &m_headerLen;

    const mfxStatus sts = m_impl->initEncoder(params, &m_directInput);
    if (sts != MFX_ERR_NONE)
        QLOG_DEBUG() << " Init encoder failed.";
    else
        QLOG_DEBUG() << " Init encoder result: " << m_directInput;
    return sts;
}

int QSVEncoder::getHeader(uint8_t *dst, int *len)
{
    // With no header stored, dst and *len stay as the caller left them, and the result is still 0.
    if (dst && len && m_header && m_headerLen > 0) {
        std::memcpy(dst, m_header.get(), m_headerLen);
        *len = m_headerLen;
    }
    return 0;
}

int QSVEncoder::encode(const uint8_t *bgra, uint8_t *out, int *outLen, int /*sendHeader*/)
{
    return m_impl->encodeFrame(bgra, out, outLen);
}

int QSVEncoder::close()
{
    m_header.reset();
    m_headerLen = 0;
    m_impl->release();
    return 0;
}
