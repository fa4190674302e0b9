#include "platform/adapterreport.h"

namespace platform {

AdapterReportCommand adapterReportCommand()
{
    // iproute2: every interface with its link and IPv4/IPv6 addresses.
    return {QStringLiteral("ip"), {QStringLiteral("addr")}};
}

}  // namespace platform
