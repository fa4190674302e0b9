#pragma once

// One receiver as one discovery reply describes it, and the list of one discovery pass.

#include <QList>
#include <QMetaType>
#include <QString>

struct DeviceInfo
{
    QString name;   // the receiver's display name
    QString ip;     // dotted IPv4 address the reply came from
    QString flags;  // capability bits as hexadecimal text (no prefix)
    // Replies heard from this address in the current sweep so far or in the last whole one,
    // whichever is more (discovery::ReplyCounter); how the list tells a flood from a receiver.
    // Not part of what the record says about the receiver: equality leaves it out.
    int replies = 0;

    // Capability bits read by the client; others are carried along and ignored.
    static constexpr unsigned kIsWindow = 0x200;
    static constexpr unsigned kHavePassword = 0x40;

    // The flags text read as base-16 number (0 when it is no number).
    unsigned flagBits() const;
    bool isWindow() const { return flagBits() & kIsWindow; }
    bool havePassword() const { return flagBits() & kHavePassword; }

    bool operator==(const DeviceInfo &o) const { return name == o.name && ip == o.ip && flags == o.flags; }
    bool operator!=(const DeviceInfo &o) const { return !(*this == o); }
};

// Records in the order their replies were read; one receiver may appear more than once.
typedef QList<DeviceInfo> DeviceInfoList;

Q_DECLARE_METATYPE(DeviceInfo)
Q_DECLARE_METATYPE(DeviceInfoList)

// Registers both types with Qt's meta-type system (queued signals); safe to call more than once.
void registerDeviceInfoTypes();
