#pragma once

#include "platform/windowlist.h"

#include <QListWidget>
#include <QVector>

class AppItem;
class QButtonGroup;

// The window picker's list: one AppItem row per window that can be cast, topmost first. The rows'
// radio buttons join the caller's button group with the row index as id.
class AppListView : public QListWidget
{
    Q_OBJECT

public:
    explicit AppListView(QWidget *parent = nullptr);
    ~AppListView() override;

    // Rebuilds the rows from the desktop's windows. When selected is not 0, that window's row is
    // checked if it is still listed; otherwise nothing is checked.
    void refreshWindows(QButtonGroup *group, unsigned long selected);

    int rowHeight() const { return m_rowHeight; }
    int windowCount() const { return m_windows.size(); }
    AppItem *itemAt(int row) const;
    // The window of row id as listed, or 0 for an id outside the rows or when the window has
    // gone or its id now names another window.
    unsigned long checkedWindowAt(int id) const;
    // The window of row id as listed, unchecked; 0 outside the rows.
    unsigned long listedWindow(int id) const { return id >= 0 && id < m_windows.size() ? m_windows[id].id : 0; }

private slots:
    void DealItemSelect(unsigned long window);

private:
    void clearRows();
    QPixmap iconFor(const platform::windowlist::WindowRecord &window, int size) const;

    int m_rowHeight = 58;
    QVector<platform::windowlist::WindowRecord> m_windows;
    QVector<AppItem *> m_items;
};
