#include "devicelistrules.h"

namespace devicelist {

bool identical(const DeviceInfo &a, const DeviceInfo &b)
{
    return a.ip == b.ip && a.flags == b.flags && a.name == b.name;
}

bool changed(const DeviceInfo &a, const DeviceInfo &b)
{
    return a.ip == b.ip && (a.name != b.name || a.flags != b.flags);
}

unsigned capabilityBits(const QString &flags)
{
    bool ok = false;
    const uint bits = flags.trimmed().toUInt(&ok, 16);
    return ok ? bits : 0u;
}

bool isWindow(const QString &flags)
{
    return capabilityBits(flags) & 0x200u;
}

bool havePassword(const QString &flags)
{
    return capabilityBits(flags) & 0x40u;
}

namespace {

int indexOf(const QList<DeviceInfo> &list, const DeviceInfo &r, bool (*match)(const DeviceInfo &, const DeviceInfo &))
{
    for (int i = 0; i < list.size(); ++i) {
        if (match(list.at(i), r))
            return i;
    }
    return -1;
}

} // namespace

QVector<RowOp> mergeBatch(QList<DeviceInfo> &rows, QList<DeviceInfo> &recent,
                          const QList<DeviceInfo> &batch)
{
    QVector<RowOp> ops;
    for (const DeviceInfo &r : batch) {
        const int stale = indexOf(rows, r, changed);
        if (stale >= 0) {
            rows.removeAt(stale);
            ops.append({RowOp::Remove, stale, DeviceInfo()});
        }
        if (indexOf(recent, r, identical) < 0)
            recent.append(r);
        if (indexOf(rows, r, identical) < 0) {
            rows.append(r);
            ops.append({RowOp::Append, rows.size() - 1, r});
        }
    }
    return ops;
}

QVector<int> refresh(QList<DeviceInfo> &rows, QList<DeviceInfo> &recent)
{
    QVector<int> removed;
    int i = 0;
    while (i < rows.size()) {
        if (indexOf(recent, rows.at(i), identical) < 0) {
            rows.removeAt(i);
            removed.append(i);
        } else {
            ++i;
        }
    }
    recent.clear();
    return removed;
}

bool tickRefreshes(int tickNumber)
{
    return tickNumber % 2 == 0;
}

AddressCheck checkAddress(QString &stored, const QString &current)
{
    if (stored.isEmpty()) {
        stored = current;
        return AddressCheck::Stored;
    }
    if (stored != current) {
        stored = current;
        return AddressCheck::Changed;
    }
    return AddressCheck::Same;
}

int rowHeight(int larger)
{
    return larger > 960 ? larger * 80 / 1920 : 80;
}

int elideWidth(int larger)
{
    return larger > 960 ? static_cast<int>(static_cast<float>(larger) * 310.0f / 1920.0f) : 310;
}

float rowScale(int larger)
{
    return larger > 960 ? static_cast<float>(larger) / 1920.0f : 1.0f;
}

} // namespace devicelist
