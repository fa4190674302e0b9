#pragma once

#include <QWidget>

// The main window: a frameless panel for now; its pages come with the main-window work.
class NorvaltMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NorvaltMainWindow(QWidget *parent = nullptr);
};
