#pragma once

#include "receiver/deviceinfo.h"

#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class QuorixDeviceItemWidget;
}

// One row of the receiver list: the receiver's name (plain text, elided at the right) and its
// Connect button.
class QuorixDeviceItemWidget : public QWidget
{
    Q_OBJECT

public:
    QuorixDeviceItemWidget(QWidget *parent, const DeviceInfo &record);
    ~QuorixDeviceItemWidget() override;

    const DeviceInfo &record() const { return m_info; }
    QString shownName() const;

signals:
    void connect_device(QString ip, bool isWindow, QString name, bool havePassword);

private slots:
    void on_btnConnect_clicked();

private:
    QScopedPointer<Ui::QuorixDeviceItemWidget> m_ui;
    DeviceInfo m_info;
    float m_scale = 1.0f;
};
