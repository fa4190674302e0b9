#pragma once

#include <QPixmap>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

namespace Ui {
class AppItem;
}

class QPushButton;

// One row of the window picker: the window's icon, its title and a radio button.
class AppItem : public QWidget
{
    Q_OBJECT

public:
    AppItem(QWidget *parent, const QString &title, const QPixmap &pixmap, unsigned long window);
    ~AppItem() override;

    unsigned long window() const { return m_window; }
    QString title() const { return m_title; }
    QString shownTitle() const;
    QPushButton *selectButton() const;
    // The icon as shown, after scaling.
    QPixmap shownIcon() const;

private:
    QScopedPointer<Ui::AppItem> m_ui;
    QString m_title;
    QPixmap m_pixmap;
    unsigned long m_window = 0;
};
