#pragma once

#include <QObject>
#include <QString>

// The address and hardware address this PC presents to a receiver. Asks the system on every
// call; keeps nothing.
class HardInfoManager : public QObject
{
    Q_OBJECT
public:
    explicit HardInfoManager(QObject *parent = nullptr);

    // The IPv4 address of the first wired adapter with an address and a gateway, else of the last
    // such Wi-Fi adapter, else "UNKNOWN IP".
    QString GetLocalIP();

    // The built-in Wi-Fi adapter's permanent address as "aa:bb:cc:dd:ee:ff", its current address
    // as 12 lower-case digits when the permanent one cannot be read, else "UNKNOWN MAC".
    QString GetLocalMac();

    Q_INVOKABLE QString ConvertToMac(QString src);
    Q_INVOKABLE bool IsUSBAdapter(const QString &pAdapterName);
};
