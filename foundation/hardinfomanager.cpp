/*
 * Hands the system's current adapter list to the selection rules, which do the choosing, and adds
 * the platform look-ups they need.
 */
#include "hardinfomanager.h"

#include "adapterrules.h"

#include "platform/network.h"

HardInfoManager::HardInfoManager(QObject *parent) : QObject(parent)
{
}

QString HardInfoManager::GetLocalIP()
{
    return adapterrules::choosePreferredIp(platform::network::adapters(), true);
}

QString HardInfoManager::GetLocalMac()
{
    // Both look-ups go in as callbacks; the first captures this because the USB test is a member.
    return adapterrules::chooseWifiMac(
        platform::network::adapters(), [this](const QString &name) { return IsUSBAdapter(name); },
        [](const QString &name, QByteArray *mac) { return platform::network::permanentAddress(name, mac); });
}

QString HardInfoManager::ConvertToMac(QString src)
{
    return adapterrules::convertToMac(src);
}

bool HardInfoManager::IsUSBAdapter(const QString &pAdapterName)
{
    return platform::network::isUsbAdapter(pAdapterName);
}
