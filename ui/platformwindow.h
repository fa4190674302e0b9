#pragma once

#include <QObject>

// A placeholder for per-platform window behaviour; it holds nothing yet.
class PlatformWindow : public QObject
{
public:
    PlatformWindow();
    ~PlatformWindow() override;
};
