#pragma once

// The receiver list's bookkeeping, apart from its widgets: how a discovery batch is merged into
// the rows, which rows a refresh drops, when the PC's address change empties the list, and what a
// row's capability text means. QuorixDeviceListView applies the operations to its items.

#include "deviceinfo.h"

#include <QList>
#include <QString>
#include <QVector>

namespace devicelist {

// The same receiver reported the same way: address, name and capability text all equal.
bool identical(const DeviceInfo &a, const DeviceInfo &b);
// The same address with another name or capability text: the row is to be replaced.
bool changed(const DeviceInfo &a, const DeviceInfo &b);

// The capability text read as an unsigned hexadecimal number; 0 when it is none.
unsigned capabilityBits(const QString &flags);
bool isWindow(const QString &flags);     // bit 0x200
bool havePassword(const QString &flags); // bit 0x40

// One change to the rows, in the order it is to be applied to the list's items.
struct RowOp
{
    enum Kind { Remove, Append };
    Kind kind;
    int index;         // Remove: the row's index at the moment of the removal; Append: new index
    DeviceInfo record; // Append: the new row's record
};

// Merges one batch into rows and recent (both updated) and returns the item operations: for each
// record, the first row that changed at its address is removed; the record joins recent unless an
// identical one is there; it gets a row at the end unless an identical row exists.
QVector<RowOp> mergeBatch(QList<DeviceInfo> &rows, QList<DeviceInfo> &recent,
                          const QList<DeviceInfo> &batch);

// The refresh: drops every row with no identical record in recent, then empties recent. Returns
// the removals, each index taken at the moment of its removal.
QVector<int> refresh(QList<DeviceInfo> &rows, QList<DeviceInfo> &recent);

// The refresh runs on every second tick of the 4000 ms timer (the 2nd, 4th, ...).
bool tickRefreshes(int tickNumber);

// The PC's address on a tick: the first one is only stored; a later different one (also to or
// from "UNKNOWN IP") empties the list. `stored` is updated.
enum class AddressCheck { Stored, Same, Changed };
AddressCheck checkAddress(QString &stored, const QString &current);

// Row height and the name's elide width for a primary screen whose larger side is `larger`.
int rowHeight(int larger);
int elideWidth(int larger);
float rowScale(int larger);

} // namespace devicelist
