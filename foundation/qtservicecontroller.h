#pragma once

#include <QString>

#include <memory>

class QtServiceControllerPrivate;

// Asks the system's service manager about one named service. Made on the stack for one query.
class QtServiceController
{
public:
    explicit QtServiceController(const QString &name);
    virtual ~QtServiceController();

    QtServiceController(const QtServiceController &) = delete;
    QtServiceController &operator=(const QtServiceController &) = delete;

    // True when the service is installed and not stopped. Any failure to find out (no service
    // manager, no such service, no answer in time) is false.
    bool isRunning() const;

    QString serviceName() const;

private:
    std::unique_ptr<QtServiceControllerPrivate> m_d;
};
