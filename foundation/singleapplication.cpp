#include "singleapplication.h"
#include "singleapplicationprivate.h"

#include <cstdlib>

SingleApplication::SingleApplication(int &argc, char *argv[], bool allowSecondary, int options, int timeout)
    : QApplication(argc, argv), d(new SingleApplicationPrivate(this, options))
{
    if (d->start(allowSecondary, timeout))
        return;
    // Another copy runs: it has been told, and this one ends before it shows anything.
    d.reset();
    std::exit(0);
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::isPrimary() const
{
    return d && d->isPrimary();
}
