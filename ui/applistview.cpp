/*
 * Lists the desktop's windows as rows with radio buttons and turns a checked button back into a
 * window id. refreshWindows() takes a snapshot of the pickable windows and builds one row for
 * each; checkedWindowAt() later checks the chosen entry against the live desktop. The row number,
 * the button's id in the group and the index into m_windows and m_items are the same number, so
 * all of them must be rebuilt together.
 */
#include "applistview.h"

#include "appitem.h"
#include "applistrules.h"

#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDebug>
#include <QIcon>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

using platform::windowlist::WindowRecord;

namespace {

int largerScreenSide()
{
    const QSize screen = platform::primaryScreenSize();
    return std::max(screen.width(), screen.height());
}

// This process's own top-level windows, which are never offered (the main window among them).
applistrules::Own ownWindows()
{
    applistrules::Own own;
    own.pid = QCoreApplication::applicationPid();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // internalWinId() is 0 for a widget without a native window; winId() would create one just
        // by asking.
        if (widget->internalWinId())
            own.windows.insert(static_cast<unsigned long>(widget->internalWinId()));
    }
    return own;
}

}  // namespace

AppListView::AppListView(QWidget *parent) : QListWidget(parent)
{
    m_rowHeight = applistrules::rowHeight(largerScreenSide());
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

AppListView::~AppListView() = default;

void AppListView::clearRows()
{
    // The buttons leave their group now: the widgets themselves are deleted later by the view,
    // and the new rows reuse the same ids.
    for (AppItem *item : m_items) {
        QPushButton *button = item->selectButton();
        if (button->group())
            button->group()->removeButton(button);
    }
    // The pointers go before clear() gives up the row widgets, so itemAt() cannot hand out a row
    // that is being deleted.
    m_items.clear();
    m_windows.clear();
    clear();
}

QPixmap AppListView::iconFor(const WindowRecord &window, int size) const
{
    const QVector<QImage> icons = platform::windowlist::windowIcons(window.id);
    QVector<QSize> sizes;
    // One size per icon in the same order, so the index from nearestIcon() fits icons as well.
    for (const QImage &icon : icons)
        sizes << icon.size();
    const int best = applistrules::nearestIcon(sizes, size);
    // Returned at its own size; AppItem scales it to the row.
    if (best >= 0)
        return QPixmap::fromImage(icons[best]);
    // No icon of its own: the theme's icon for its class, then a generic one, then ours.
    for (const QString &name :
         {window.instanceName.toLower(), window.className.toLower(), QStringLiteral("application-x-executable")}) {
        if (name.isEmpty())
            continue;
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed.pixmap(size, size);
    }
    return QPixmap(QStringLiteral(":/res/res/ic_app_normal.png"));
}

void AppListView::refreshWindows(QButtonGroup *group, unsigned long selected)
{
    clearRows();

    applistrules::Own own = ownWindows();
    if (group && group->parent() && group->parent()->isWidgetType()) {
        QWidget *mainWindow = static_cast<QWidget *>(group->parent())->window();
        if (mainWindow->internalWinId())
            own.windows.insert(static_cast<unsigned long>(mainWindow->internalWinId()));
    }
    m_windows = applistrules::pickableWindows(platform::windowlist::topLevelWindows(), own);

    const int iconSide = static_cast<int>(25 * applistrules::scaleFor(largerScreenSide()));
    bool matched = false;
    for (int i = 0; i < m_windows.size(); ++i) {
        const WindowRecord &window = m_windows[i];
        QListWidgetItem *row = new QListWidgetItem;
        row->setSizeHint(QSize(m_rowHeight, m_rowHeight));
        AppItem *item = new AppItem(this, applistrules::rowTitle(window.title), iconFor(window, iconSide), window.id);
        // The id is the index into m_windows, which is what checkedWindowAt() expects.
        if (group)
            group->addButton(item->selectButton(), i);
        // The row must be in the list before setItemWidget() can attach a widget to it.
        addItem(row);
        setItemWidget(row, item);
        m_items << item;
        if (selected != 0 && window.id == selected) {
            item->selectButton()->setChecked(true);
            matched = true;
        }
    }
    // A window chosen before that has gone is not replaced by whatever is now on top: nothing is
    // selected and the choice stays with the user.
    if (selected != 0 && !matched) {
        QLOG_DEBUG() << "the chosen window is no longer open; nothing selected";
        scrollToTop();
    }
}

AppItem *AppListView::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items[row] : nullptr;
}

// Reads the window again, because it may have closed since the list was built and its id may have
// passed to another one. If id 5 in the list belonged to process 100 and the window now found
// there belongs to process 200, the result is 0. An id of -1, which QButtonGroup reports when
// nothing is checked, gives 0 too.
unsigned long AppListView::checkedWindowAt(int id) const
{
    if (id < 0 || id >= m_windows.size())
        return 0;
    const WindowRecord &listed = m_windows[id];
    WindowRecord now;
    if (!platform::windowlist::readWindow(listed.id, &now) || !applistrules::sameWindow(listed, now)) {
        QLOG_DEBUG() << "the listed window" << listed.id << "has gone";
        return 0;
    }
    return listed.id;
}

void AppListView::DealItemSelect(unsigned long window)
{
    Q_UNUSED(window)
    qDebug() << "DealItemSelect ";
}
