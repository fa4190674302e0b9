/*
 * Builds a parentless QObject, so no parent will ever delete it.
 */
#include "platformwindow.h"

PlatformWindow::PlatformWindow() : QObject(nullptr)
{
}

PlatformWindow::~PlatformWindow() = default;
