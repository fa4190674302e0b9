#include "singleapplication.h"
#include "singleapplicationprivate.h"

#include <cstdlib>

SingleApplication::SingleApplication(int &argc, char *argv[], bool allowSecondary, int options, int timeout)
    : QApplication(argc, argv), m_d(new SingleApplicationPrivate(this, options))
{
    if (m_d->start(allowSecondary, timeout))
        return;
    // Another copy runs: it has been told, and this one ends before it shows anything.
    m_d.reset();
    std::exit(0);
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::isPrimary() const
{
    return m_d && m_d->isPrimary();
}

QStringList SingleApplication::takeProblems()
{
    QStringList problems;
    if (m_d)
        problems.swap(m_d->m_problems);
    return problems;
}
