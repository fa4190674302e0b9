#pragma once

#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class ApplistWidgetV2;
}

class AppListView;
class QButtonGroup;

// The window picker: a popup listing the application windows that can be cast instead of the
// whole screen. The main window owns it, shows it under its picker button and asks it for the
// window behind a clicked row.
class ApplistWidgetV2 : public QWidget
{
    Q_OBJECT

public:
    explicit ApplistWidgetV2(QWidget *parent = nullptr);
    ~ApplistWidgetV2() override;

    // Rebuilds the rows; the previous choice is kept only when keepSelection is set.
    void updateWindowList(QButtonGroup *group, bool keepSelection, unsigned long selected);
    // Rebuilds the rows without a choice.
    void resetWindowList(QButtonGroup *group);
    // The window of row id. The desktop window for ids outside the rows (the screen buttons'
    // -3 and -4 among them); 0 when the row's window has gone or its id names another window now.
    unsigned long windowAt(int id) const;
    // The picker's background picture, the part of it that shows.
    QWidget *panel() const;

    // False when window is one of the listed windows and has gone since, or its id now names a
    // window of another class or process; true for any other id (the desktop among them).
    bool isSameWindow(unsigned long window) const;

    float scale() const { return m_scale; }
    AppListView *listView() const;

private:
    QScopedPointer<Ui::ApplistWidgetV2> m_ui;
    float m_scale = 1.0f;
};
