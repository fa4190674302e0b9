#include "updatemanager.h"

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
{
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::checkUpdate(UpdateConfig config)
{
    Q_UNUSED(config);
}

void UpdateManager::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

void UpdateManager::checkUpdateResult() {}
void UpdateManager::checkTimeout() {}
void UpdateManager::install(const QString &path) { Q_UNUSED(path); }
