#pragma once

// The side toolbar of the preview window: Home and Back for the receiver, and the arrow that
// slides the toolbar away. Each button reports its hint with onMenuClicked.

#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class desktop_preview_toolbar;
}

class desktop_preview_toolbar : public QWidget
{
    Q_OBJECT

public:
    // The hints of the buttons.
    enum Hint { kHintBack = 1, kHintHome = 2, kHintBoardPage = 4, kHintClose = 8, kHintMirror = 16 };

    explicit desktop_preview_toolbar(QWidget *parent = nullptr);
    ~desktop_preview_toolbar() override;

signals:
    void onMenuClicked(int hint);

private slots:
    void onClicked();

private:
    QScopedPointer<Ui::desktop_preview_toolbar> m_ui;
};
