#include "avcodeclibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Loaded
{
    AvCodecLibrary calls;
    bool ok = false;
    QString error;
};

// The same major version the program was built against: its interface is the one compiled in.
const char *const kLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

template <typename F>
bool resolve(void *handle, const char *name, F *out, QString *error)
{
    // The global scope first, so that a definition placed in front of the library's (the
    // pipeline benchmark times the encoder calls that way) is the one used.
    void *p = dlsym(RTLD_DEFAULT, name);
    if (!p)
        p = dlsym(handle, name);
    if (!p) {
        *error = QStringLiteral("%1 has no %2").arg(QLatin1String(kLibrary), QLatin1String(name));
        return false;
    }
    *out = reinterpret_cast<F>(p);
    return true;
}

Loaded load()
{
    Loaded l;
    void *handle = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char *why = dlerror();
        l.error =
            QStringLiteral("cannot load %1: %2").arg(QLatin1String(kLibrary), QString::fromLocal8Bit(why ? why : "?"));
        return l;
    }
    AvCodecLibrary &c = l.calls;
    l.ok = resolve(handle, "avcodec_find_encoder_by_name", &c.findEncoderByName, &l.error)
           && resolve(handle, "avcodec_alloc_context3", &c.allocContext, &l.error)
           && resolve(handle, "avcodec_open2", &c.open, &l.error)
           && resolve(handle, "avcodec_send_frame", &c.sendFrame, &l.error)
           && resolve(handle, "avcodec_receive_packet", &c.receivePacket, &l.error)
           && resolve(handle, "avcodec_free_context", &c.freeContext, &l.error)
           && resolve(handle, "av_packet_alloc", &c.packetAlloc, &l.error)
           && resolve(handle, "av_packet_free", &c.packetFree, &l.error)
           && resolve(handle, "av_packet_unref", &c.packetUnref, &l.error);
    // The library stays loaded for the life of the process (encoders come and go).
    return l;
}

}  // namespace

const AvCodecLibrary *AvCodecLibrary::get(QString *error)
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}
