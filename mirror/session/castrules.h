#pragma once

// The rules of the cast controller, the stop channel and the keep-alive, as pure functions.

#include "mirror/mirrorstatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace castrules {

constexpr int kRestartLimit = 5;

// What the controller does with one status code from the session.
struct RetryDecision
{
    bool emitMirroring = false;     // 0 goes out (success)
    bool emitError = false;         // 2 goes out first
    bool awaitStopChannel = false;  // a broken stream: ask the stop channel before deciding
    bool logReconnect = false;      // the "reconnect +++++++++++" line with the old count
    bool emitReconnect = false;     // 3 goes out
    int restartCount = 0;           // the count afterwards
};
RetryDecision retryDecision(int status, int restartCount, int limit = kRestartLimit);

// After a broken stream: the receiver's user ended the cast (1, the count stays), else restart
// (3, and the count of restarts starts again at 0).
struct StreamBreak
{
    int verdict = 0;
    int restartCount = 0;
};
StreamBreak streamBreak(bool stoppedByReceiver, int restartCount);

// ReceiverCommand to CastState: 34 -> 4, 35 -> 5, anything else -1 (nothing emitted).
int castStateForCommand(int cmd);

// --- keep-alive (51060) ---

// The request head as it goes on the wire (UTF-8).
QByteArray heartbeatRequest(const QString &address, quint16 cseq, const QString &hostName, bool mirroring);

enum class HeartbeatCommand { None, Start, Stop, Pause };
// The command of an answer body: a JSON object's "command" (a number or a numeric text).
HeartbeatCommand heartbeatCommand(const QByteArray &body);
// The ReceiverCommand a keep-alive command is passed on as; -1 for none.
int receiverCommandFor(HeartbeatCommand command);

// A refused or timed-out connection is tried again no sooner than this after the previous try
// began, so a receiver that is down costs one attempt a second.
constexpr int kHeartbeatRetryIntervalMs = 1000;
// How long to wait before the next connection attempt, given when the last one began.
int heartbeatRetryDelay(uint64_t lastTryStartMs, uint64_t nowMs, int intervalMs = kHeartbeatRetryIntervalMs);

// --- stop channel (52030) ---

// True when the text (the tail kept from the previous read, then this read) holds a stop word.
bool holdsStopCommand(const QString &text);
// The end of the text to keep for the next read, so a stop word cut across two reads is still
// found: at most the longest word's length minus one.
QString stopCommandCarry(const QString &text);

}  // namespace castrules
