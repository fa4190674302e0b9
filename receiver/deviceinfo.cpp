/*
 * Decodes the capability text and registers the record types once.
 */
#include "deviceinfo.h"

unsigned DeviceInfo::flagBits() const
{
    bool ok = false;
    // The text "240" gives 0x240, which sets both known bits.
    const unsigned v = flags.toUInt(&ok, 16);
    return ok ? v : 0;
}

void registerDeviceInfoTypes()
{
    static const bool done = [] {
        qRegisterMetaType<DeviceInfo>("DeviceInfo");
        qRegisterMetaType<DeviceInfoList>("DeviceInfoList");
        return true;
    }();
    (void)done;
}
