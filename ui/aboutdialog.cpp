#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "dialogmetrics.h"
#include "foundation/windowplacement.h"
#include "dialogsettings.h"
#include "foundation/windowshape.h"

using dialogmetrics::setPixelFont;

const char *const AboutDialog::kVersionName = "1.5.0.212";

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::AboutDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(this, {m_ui->widget_shandow});

    m_ui->label_sf_ver->setText(tr("sf_Version %1").arg(QLatin1String(kVersionName)));
    m_ui->label_copyright->setText(tr("str_copyright"));
    m_ui->label_web->setTextFormat(Qt::RichText);
    m_ui->label_web->setOpenExternalLinks(true);
    m_ui->label_web->setText(websiteHtml(tr("str_company_website"), readWebsiteUrl()));
    m_ui->label_phone->clear();

    m_scale = dialogmetrics::scaleForLargerSide(dialogmetrics::primaryScreenSize());
    if (m_scale != 1.0f)
        resize(dialogSize(m_scale));
    setPixelFont(m_ui->label_title, int(m_scale * 20));
    for (QWidget *w : {static_cast<QWidget *>(m_ui->label_copyright), static_cast<QWidget *>(m_ui->label_sf_ver),
                       static_cast<QWidget *>(m_ui->label_phone), static_cast<QWidget *>(m_ui->label_web),
                       static_cast<QWidget *>(m_ui->btn_OK)})
        setPixelFont(w, int(m_scale * 18));
}

// Defined here, where the generated Ui class is complete, because QScopedPointer needs the full
// type to delete it.
AboutDialog::~AboutDialog() = default;

// The casts truncate: a scale of 1.5 gives 900 x 829, from 829.5.
QSize AboutDialog::dialogSize(float scale)
{
    return QSize(int(600 * scale), int(553 * scale));
}

QString AboutDialog::websiteHtml(const QString &prefix, const QString &address)
{
    const QString escaped = address.toHtmlEscaped();
    // The single arg() fills both %1 marks. The prefix is joined on outside the pattern, so a
    // percent sign in a translation is not taken for a mark.
    return prefix.toHtmlEscaped() + QStringLiteral("<a href=\"%1\" style=\"color:#5B9BD5;\">%1</a>").arg(escaped);
}

void AboutDialog::on_btn_OK_clicked()
{
    accept();
}

void AboutDialog::on_btn_close_clicked()
{
    reject();
}

void AboutDialog::setVisible(bool visible)
{
    // Centres on the change from hidden to shown; a repeated show leaves a dialog the user has
    // moved where it is.
    if (visible && !isVisible())
        windowplacement::centreOnPrimaryMonitor(this);
    QDialog::setVisible(visible);
}
