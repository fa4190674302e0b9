/*
 * Fills one list row from its own copy of a receiver's record and reports a click with that
 * record's values. Scale, fonts and eliding width are worked out once, in the constructor, from
 * the larger side of the primary screen.
 */
#include "quorixdeviceitemwidget.h"

#include "devicelistrules.h"
#include "ui_quorixdeviceitemwidget.h"

#include "platform/screen.h"

#include <QFontMetrics>

#include <algorithm>

QuorixDeviceItemWidget::QuorixDeviceItemWidget(QWidget *parent, const DeviceInfo &record)
    : QWidget(parent), m_ui(new Ui::QuorixDeviceItemWidget), m_info(record)
{
    m_ui->setupUi(this);

    const QSize screen = platform::primaryScreenSize();
    const int larger = std::max(screen.width(), screen.height());
    m_scale = devicelist::rowScale(larger);
    const int elide = devicelist::elideWidth(larger);

    const int pixels = static_cast<int>(22 * m_scale);
    QFont buttonFont = m_ui->btnConnect->font();
    buttonFont.setPixelSize(pixels);
    buttonFont.setWeight(QFont::Normal);
    m_ui->btnConnect->setFont(buttonFont);
    QFont nameFont = m_ui->name->font();
    nameFont.setPixelSize(pixels);
    nameFont.setWeight(QFont::Normal);
    m_ui->name->setFont(nameFont);

    // A receiver's name comes from the network: shown as plain text, never as markup.
    m_ui->name->setTextFormat(Qt::PlainText);
    // Measured with the font just set on the label; with other metrics the cut would miss the
    // intended width. Only the label is shortened: m_info keeps the full name, which the connect
    // signal carries.
    m_ui->name->setText(QFontMetrics(nameFont).elidedText(m_info.name, Qt::ElideRight, elide));
    m_ui->btnConnect->setText(tr("str_connect"));
}

QuorixDeviceItemWidget::~QuorixDeviceItemWidget() = default;

QString QuorixDeviceItemWidget::shownName() const
{
    return m_ui->name->text();
}

// Connected by setupUi through its name, which must match the button's.
void QuorixDeviceItemWidget::on_btnConnect_clicked()
{
    // Copies: the list may drop this row while the connect request runs.
    const QString ip = m_info.ip;
    const QString name = m_info.name;
    emit connect_device(ip, devicelist::isWindow(m_info.flags), name, devicelist::havePassword(m_info.flags));
}
