#include "qtservicecontroller.h"

#include "servicerules.h"

#include "platform/service.h"

class QtServiceControllerPrivate
{
public:
    QString serviceName;
    QtServiceController *q_ptr = nullptr;
};

QtServiceController::QtServiceController(const QString &name) : d_ptr(new QtServiceControllerPrivate)
{
    d_ptr->serviceName = name;
    d_ptr->q_ptr = this;
}

QtServiceController::~QtServiceController() = default;

bool QtServiceController::isRunning() const
{
    const platform::ServiceUnitState state =
        platform::queryServiceUnit(servicerules::unitNameFor(d_ptr->serviceName), servicerules::BusTimeoutMs);
    return servicerules::countsAsRunning(state);
}

QString QtServiceController::serviceName() const
{
    return d_ptr->serviceName;
}
