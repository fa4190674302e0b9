#include "desktop_preview_toolbar.h"

#include "foundation/qslog/qslog.h"
#include "ui_desktop_preview_toolbar.h"

desktop_preview_toolbar::desktop_preview_toolbar(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview_toolbar)
{
    ui->setupUi(this);
    for (QPushButton *b : {ui->btnClose, ui->btnHome, ui->btnBack, ui->btnMirror, ui->btnBoardPage})
        connect(b, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
}

desktop_preview_toolbar::~desktop_preview_toolbar() = default;

void desktop_preview_toolbar::onClicked()
{
    QObject *button = sender();
    QLOG_DEBUG() << "button clicked " << button;
    const struct
    {
        QObject *button;
        int hint;
    } table[] = {
        {ui->btnClose, kHintClose},   {ui->btnHome, kHintHome},           {ui->btnBack, kHintBack},
        {ui->btnMirror, kHintMirror}, {ui->btnBoardPage, kHintBoardPage},
    };
    for (const auto &row : table) {
        if (row.button == button) {
            emit onMenuClicked(row.hint);
            return;
        }
    }
}
