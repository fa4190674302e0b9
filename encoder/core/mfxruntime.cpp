/*
 * Keeps the process-wide runtime factory behind a mutex and falls back to LibMfxRuntime when none
 * is set.
 */
#include "mfxruntime.h"

#include "libmfxruntime.h"
#include "qsvencoder.h"

#include <mutex>

namespace {

std::mutex g_factoryMutex;
MfxRuntimeFactory g_factory;

}  // namespace

std::unique_ptr<MfxRuntime> makeMfxRuntime()
{
    MfxRuntimeFactory factory;
    {
        // Copied under the lock but called outside it, so a factory may call setMfxRuntimeFactory
        // without deadlock.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<LibMfxRuntime>();
}

void setMfxRuntimeFactory(MfxRuntimeFactory factory)
{
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        g_factory = std::move(factory);
    }
    forgetHardwareEncoderProbe();
}
