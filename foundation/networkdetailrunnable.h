#pragma once

#include <QRunnable>

// One pass of the network-details report on a pool thread; the pool deletes it afterwards.
class NetWorkDetailRunnable : public QRunnable
{
public:
    void run() override;
};
