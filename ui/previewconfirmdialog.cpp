#include "previewconfirmdialog.h"
#include "ui_previewconfirmdialog.h"

#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QSize screenSize()
{
    QSize size = platform::primaryScreenSize();
    if (size.isEmpty() && QGuiApplication::primaryScreen())
        size = QGuiApplication::primaryScreen()->size();
    return size;
}

} // namespace

PreviewConfirmDialog::PreviewConfirmDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PreviewConfirmDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_scale = scaleForScreen(screenSize());
    if (m_scale != 1.0f)
        resize(dialogSize(m_scale));
    for (QWidget *w : {static_cast<QWidget *>(ui->btn_cancel), static_cast<QWidget *>(ui->btn_ok),
                       static_cast<QWidget *>(ui->label_tip)}) {
        QFont font = w->font();
        font.setPixelSize(qMax(1, int(m_scale * 22)));
        font.setWeight(QFont::Normal);
        w->setFont(font);
    }
}

PreviewConfirmDialog::~PreviewConfirmDialog()
{
    delete ui;
}

float PreviewConfirmDialog::scaleForScreen(const QSize &screen)
{
    const int larger = qMax(screen.width(), screen.height());
    return larger > 960 ? float(larger) / 1920.0f : 1.0f;
}

QSize PreviewConfirmDialog::dialogSize(float scale)
{
    return QSize(int(660 * scale), int(315 * scale));
}

void PreviewConfirmDialog::on_btn_cancel_clicked()
{
    reject();
}

void PreviewConfirmDialog::on_btn_ok_clicked()
{
    accept();
    emit btnOKClickedSingal();
}
