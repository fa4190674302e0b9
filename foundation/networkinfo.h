#pragma once

#include "adapterrules.h"

#include <QString>

// Network answers for the start-up report, the update check and the feedback form. Every call
// asks the system again.

// Like HardInfoManager::GetLocalIP, without requiring a gateway.
QString getLocalIpAddress();

// The Wi-Fi adapter's hardware address, else the wired one's: 12 upper-case digits, or empty.
QString getMacAddress();
QString getMacAddressOfType(int adapterType);

// The connected Wi-Fi link ("ssid: .. bssid: .. signal: .. IP: .."), also written as one Debug
// line; empty (and nothing logged) when no Wi-Fi is connected.
QString getWlanInfo();

// The adapters that are not excluded, with their address lines.
QString getNetworkInfo();

// The feedback form's names for the two above.
QString getIp();
QString getMac();

// Every IPv4 address of the PC's interfaces that are up, with the prefix of its subnet; the
// addresses of loopback interfaces with prefix 32, as they open no subnet of hosts to talk to.
QVector<adapterrules::Subnet> ownIpv4Subnets();
