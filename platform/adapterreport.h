#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The system command that prints every network adapter with its addresses, for the start-up log.
// Its output is UTF-8 text.
struct AdapterReportCommand
{
    QString program;
    QStringList arguments;
};

AdapterReportCommand adapterReportCommand();

}  // namespace platform
