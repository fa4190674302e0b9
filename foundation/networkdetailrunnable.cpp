/*
 * Runs the report directly on the pool thread that calls run().
 */
#include "networkdetailrunnable.h"
#include "startup.h"

void NetWorkDetailRunnable::run()
{
    logNetworkDetail();
}
