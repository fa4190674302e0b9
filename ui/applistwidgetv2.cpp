/*
 * Sizes the picker once from the screen and then forwards to the list in its form, which holds the
 * rows, so its answers about windows depend on the last rebuild.
 */
#include "applistwidgetv2.h"

#include "applistrules.h"
#include "applistview.h"
#include "ui_applistwidgetv2.h"

#include "platform/screen.h"
#include "platform/windows.h"

#include <algorithm>

ApplistWidgetV2::ApplistWidgetV2(QWidget *parent) : QWidget(parent), m_ui(new Ui::ApplistWidgetV2)
{
    m_ui->setupUi(this);
    const QSize screen = platform::primaryScreenSize();
    const int larger = std::max(screen.width(), screen.height());
    m_scale = applistrules::scaleFor(larger);
    // At 960 pixels or less the form keeps its designed size; a scale of 1.5 would give 549 by
    // 441.
    if (larger > 960)
        resize(static_cast<int>(366 * m_scale), static_cast<int>(294 * m_scale));
}

ApplistWidgetV2::~ApplistWidgetV2() = default;

QWidget *ApplistWidgetV2::panel() const
{
    return m_ui->widget_bg;
}

void ApplistWidgetV2::updateWindowList(QButtonGroup *group, bool keepSelection, unsigned long selected)
{
    m_ui->listWidget->refreshWindows(group, keepSelection ? selected : 0);
}

void ApplistWidgetV2::resetWindowList(QButtonGroup *group)
{
    m_ui->listWidget->refreshWindows(group, 0);
}

unsigned long ApplistWidgetV2::windowAt(int id) const
{
    if (id < 0 || id >= m_ui->listWidget->windowCount())
        return platform::windows::desktopWindow();
    return m_ui->listWidget->checkedWindowAt(id);
}

AppListView *ApplistWidgetV2::listView() const
{
    return m_ui->listWidget;
}

bool ApplistWidgetV2::isSameWindow(unsigned long window) const
{
    AppListView *view = m_ui->listWidget;
    for (int i = 0; i < view->windowCount(); ++i) {
        // The listed id is compared first and only a match gets the live check, so an id missing
        // from the rows falls through to true.
        if (view->listedWindow(i) == window)
            return view->checkedWindowAt(i) == window;
    }
    return true;
}
