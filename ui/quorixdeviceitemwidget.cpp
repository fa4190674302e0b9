#include "quorixdeviceitemwidget.h"

#include "devicelistrules.h"
#include "ui_quorixdeviceitemwidget.h"

#include "platform/screen.h"

#include <QFontMetrics>

#include <algorithm>

QuorixDeviceItemWidget::QuorixDeviceItemWidget(QWidget *parent, const DeviceInfo &record)
    : QWidget(parent), ui(new Ui::QuorixDeviceItemWidget), m_info(record)
{
    ui->setupUi(this);

    const QSize screen = platform::primaryScreenSize();
    const int larger = std::max(screen.width(), screen.height());
    m_scale = devicelist::rowScale(larger);
    const int elide = devicelist::elideWidth(larger);

    const int pixels = static_cast<int>(22 * m_scale);
    QFont buttonFont = ui->btnConnect->font();
    buttonFont.setPixelSize(pixels);
    buttonFont.setWeight(QFont::Normal);
    ui->btnConnect->setFont(buttonFont);
    QFont nameFont = ui->name->font();
    nameFont.setPixelSize(pixels);
    nameFont.setWeight(QFont::Normal);
    ui->name->setFont(nameFont);

    // A receiver's name comes from the network: shown as plain text, never as markup.
    ui->name->setTextFormat(Qt::PlainText);
    ui->name->setText(QFontMetrics(nameFont).elidedText(m_info.name, Qt::ElideRight, elide));
    ui->btnConnect->setText(tr("str_connect"));
}

QuorixDeviceItemWidget::~QuorixDeviceItemWidget() = default;

QString QuorixDeviceItemWidget::shownName() const
{
    return ui->name->text();
}

void QuorixDeviceItemWidget::on_btnConnect_clicked()
{
    // Copies: the list may drop this row while the connect request runs.
    const QString ip = m_info.ip;
    const QString name = m_info.name;
    emit connect_device(ip, devicelist::isWindow(m_info.flags), name, devicelist::havePassword(m_info.flags));
}
