/*
 * Tells whether a named service is running. The name given at construction is kept as it is and
 * turned into a unit name for each query; the answer is not stored, so every isRunning() call asks
 * anew.
 */
#include "qtservicecontroller.h"

#include "servicerules.h"

#include "platform/service.h"

class QtServiceControllerPrivate
{
public:
    QString m_serviceName;
    QtServiceController *m_q = nullptr;
};

QtServiceController::QtServiceController(const QString &name) : m_d(new QtServiceControllerPrivate)
{
    m_d->m_serviceName = name;
    m_d->m_q = this;
}

QtServiceController::~QtServiceController() = default;

bool QtServiceController::isRunning() const
{
    const platform::ServiceUnitState state =
        platform::queryServiceUnit(servicerules::unitNameFor(m_d->m_serviceName), servicerules::kBusTimeoutMs);
    // servicerules decides which unit states count as running.
    return servicerules::countsAsRunning(state);
}

QString QtServiceController::serviceName() const
{
    return m_d->m_serviceName;
}
