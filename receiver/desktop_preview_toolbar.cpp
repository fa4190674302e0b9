/*
 * Turns clicks on five buttons into one signal that carries the clicked button's hint, so a
 * listener need not know the form.
 */
#include "desktop_preview_toolbar.h"

#include "foundation/qslog/qslog.h"
#include "ui_desktop_preview_toolbar.h"

desktop_preview_toolbar::desktop_preview_toolbar(QWidget *parent)
    : QWidget(parent), m_ui(new Ui::desktop_preview_toolbar)
{
    m_ui->setupUi(this);
    // A new button needs an entry here and in the table of onClicked.
    for (QPushButton *b : {m_ui->btnClose, m_ui->btnHome, m_ui->btnBack, m_ui->btnMirror, m_ui->btnBoardPage})
        connect(b, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
}

desktop_preview_toolbar::~desktop_preview_toolbar() = default;

void desktop_preview_toolbar::onClicked()
{
    // Set while a signal is calling this slot; a direct call gets null, matches no row and emits
    // nothing.
    QObject *button = sender();
    QLOG_DEBUG() << "button clicked " << button;
    const struct
    {
        QObject *button;
        int hint;
    } table[] = {
        {m_ui->btnClose, kHintClose},   {m_ui->btnHome, kHintHome},           {m_ui->btnBack, kHintBack},
        {m_ui->btnMirror, kHintMirror}, {m_ui->btnBoardPage, kHintBoardPage},
    };
    for (const auto &row : table) {
        if (row.button == button) {
            emit onMenuClicked(row.hint);
            return;
        }
    }
}
