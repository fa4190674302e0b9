/*
 * Keeps two parallel lists in step: the receiver records and the visible rows, which must agree
 * index by index. Discovery batches and refreshes change the records first, through the devicelist
 * functions, and the row changes these return are then replayed on the widget. A timer drives the
 * refresh and the check of the local address. A row's click comes back here and leaves as a
 * connect signal, at once or after a PIN.
 */
#include "quorixdevicelistview.h"

#include "devicelistrules.h"
#include "receiver/norvaltpassworddialog.h"
#include "quorixdeviceitemwidget.h"

#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <QDebug>
#include <QMutexLocker>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

QuorixDeviceListView::QuorixDeviceListView(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #F0F0F0; }"));
    setFocusPolicy(Qt::NoFocus);
    const QSize screen = platform::primaryScreenSize();
    m_rowHeight = devicelist::rowHeight(std::max(screen.width(), screen.height()));
    showEmptyView();
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);

    m_timer = std::make_unique<QTimer>();
    connect(m_timer.get(), &QTimer::timeout, this, &QuorixDeviceListView::updateNetwork);
    m_timer->start(4000);
}

QuorixDeviceListView::~QuorixDeviceListView() = default;

void QuorixDeviceListView::addDevices(const DeviceInfoList *devices)
{
    if (!devices)
        return;
    QMutexLocker locker(&m_mutex);
    // mergeBatch has already changed m_records when it returns; the operations below only bring
    // the widget level with it.
    const devicelist::MergeResult merged = devicelist::mergeBatch(m_records, *devices);
    // One line per receiver and refresh period, however often it renames itself.
    for (const QString &ip : merged.newlyHeard)
        QLOG_DEBUG() << "add cecently:" << ip;
    // Tested before the count is raised, so this is logged once until a refresh or clearList
    // resets the counter. The displaced message works the same way.
    if (merged.refused > 0 && m_refused == 0)
        QLOG_INFO() << "QuorixDeviceListView: more than" << devicelist::kMaxReceivers
                    << "receivers answer; the others are not listed";
    m_refused += merged.refused;
    if (!merged.displaced.isEmpty() && m_displaced == 0)
        QLOG_INFO() << "QuorixDeviceListView: the list is full; quiet receivers take the rows of senders that"
                    << "answer unasked, first" << merged.displaced.first();
    m_displaced += merged.displaced.size();
    // Must be replayed in order: each removal shifts the rows below it, and addRow can only append
    // at the bottom.
    for (const devicelist::RowOp &op : merged.ops) {
        if (op.kind == devicelist::RowOp::Kind::Remove)
            removeRow(op.index);
        else
            addRow(op.record);
    }
}

void QuorixDeviceListView::clearList()
{
    m_records.clear();
    m_refused = 0;
    m_displaced = 0;
    clear();
}

void QuorixDeviceListView::updateListView()
{
    QLOG_DEBUG() << "QuorixDeviceListView::updateListView";
    // Each index is used at once, on rows already shifted by earlier removals. To drop rows 1 and
    // 3 the sequence must be 3, 1 or else 1, 2.
    for (int index : devicelist::refresh(m_records))
        removeRow(index);
    m_refused = 0;
    m_displaced = 0;
    if (m_records.rows.isEmpty())
        showEmptyView();
}

void QuorixDeviceListView::showEmptyView()
{
    qDebug() << "QuorixDeviceListView::showEmptyView";
}

void QuorixDeviceListView::addRow(const DeviceInfo &record)
{
    auto *item = new QListWidgetItem(nullptr, 0);
    // The view takes the row's height from this hint, not from the widget set on the item.
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    auto *row = new QuorixDeviceItemWidget(this, record);
    connect(row, &QuorixDeviceItemWidget::connect_device, this, &QuorixDeviceListView::connect_device);
    // The item must be in the list before setItemWidget, which needs its index. The list then owns
    // both item and widget.
    addItem(item);
    setItemWidget(item, row);
}

void QuorixDeviceListView::removeRow(int index)
{
    // takeItem passes ownership to the caller, hence the delete. For an index out of range it
    // returns null, which delete ignores.
    delete takeItem(index);
}

void QuorixDeviceListView::updateNetwork()
{
    ++m_ticks;
    if (devicelist::tickRefreshes(m_ticks))
        updateListView();
    QLOG_DEBUG() << "ip:" << m_localIp;
    const QString current = m_addressSource ? m_addressSource() : m_hardInfo.GetLocalIP();
    // Taken before the check, so that the log can still name the previous address.
    const QString before = m_localIp;
    if (devicelist::checkAddress(m_localIp, current) == devicelist::AddressCheck::Changed) {
        QLOG_DEBUG() << "ip:" << before << "temp ip " << current;
        clearList();
    }
}

void QuorixDeviceListView::connect_device(QString ip, bool isWindow, QString name, bool havePassword)
{
    if (!havePassword) {
        emit connect_device_signal(ip, isWindow, name);
        return;
    }
    // The PIN dialog runs its own event loop, in which discovery batches and refresh ticks may
    // remove the very row whose button was clicked. It is therefore run from the event loop,
    // once the row's click handler has returned, with copies of the row's values.
    if (m_pinRequestPending)
        return;
    // Stays set from the click until the prompt has closed; further clicks on PIN receivers are
    // dropped meanwhile, whichever row they come from.
    m_pinRequestPending = true;
    // With this as context object, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, ip, isWindow, name] { runPinRequest(ip, isWindow, name); });
}

void QuorixDeviceListView::runPinRequest(const QString &ip, bool isWindow, const QString &name)
{
    // The view itself may be destroyed while the prompt's event loop runs; after that no member
    // may be touched.
    QPointer<QuorixDeviceListView> self(this);
    const bool accepted = askPin(ip);
    if (!self)
        return;
    // Cleared before the signal, so that a slot that leads to another PIN request is not refused.
    m_pinRequestPending = false;
    if (accepted)
        emit connect_device_signal(ip, isWindow, name);
}

bool QuorixDeviceListView::askPin(const QString &ip)
{
    if (m_pinPrompt)
        return m_pinPrompt(ip);
    if (!m_pinDialog)
        m_pinDialog = std::make_unique<NorvaltPasswordDialog>();
    NorvaltPasswordDialog *dialog = m_pinDialog.get();
    const QPoint at = mapToGlobal(pos());
    dialog->move(at.x() + (width() - dialog->width()) / 2, at.y() + (height() - dialog->height()) / 2);
    return dialog->showDialog(ip);
}
