/*
 * Translates a connection code or a cast state, together with a snapshot of the window, into the
 * ordered steps the window must carry out. The helpers append to one vector, so the order of their
 * calls is the order of execution. A cast state that also amounts to a page code reuses that
 * code's steps with a log step in front. Nothing here keeps state between calls or touches a
 * widget; unknown codes and states give an empty list.
 */
#include "pagerules.h"

namespace pagerules {

namespace {

void disconnectSteps(QVector<Step> &s)
{
    s << Step::HidePreviewConfirm << Step::HideMenuButton << Step::ShowDeviceList << Step::UncheckAppSelect
      << Step::HidePicker;
    // Every way out of a connection removes the manager before the list is usable again.
    s << Step::StopManager << Step::StopCast << Step::DestroyVirtualMonitor;
}

// Code 7. When the connection stays, the keep-alive is started again after the stop, so that the
// receiver can still start a cast remotely.
void castStopSteps(QVector<Step> &s, const Context &ctx, bool leaving)
{
    // On other pages a stop adds nothing: cast state 1 on the device list yields LogCode7 alone.
    if (ctx.page != kPageCast && ctx.page != kPageConnectSuccess)
        return;
    s << Step::ShowConnectSuccess << Step::StopCast;
    // When leaving, disconnectSteps follows and removes the manager, so a keep-alive started here
    // would be pointless.
    if (ctx.haveManager && !leaving)
        s << Step::InitKeepAlive;
    s << Step::MoveToCenter << Step::ShowNormal;
}

void castStartSteps(QVector<Step> &s, const Context &ctx)
{
    s << Step::UncheckAppSelect << Step::HidePicker;
    // A vanished window ends the list here, so StartCast and ShowCast are not reached and the page
    // stays as it was.
    if (!ctx.castWindowValid) {
        s << Step::WindowGone;
        return;
    }
    s << Step::BringCastWindowToFront << Step::StartCast << Step::SetCastTip << Step::ShowCast;
}

void lostSteps(QVector<Step> &s, const Context &ctx)
{
    s << Step::HidePreviewConfirm;
    if (ctx.previewing)
        s << Step::StopPreview;
    if (ctx.page == kPageConnectSuccess) {
        s << Step::LogOnConnectSuccess << Step::LogCode4;
        disconnectSteps(s);
    } else if (ctx.page == kPageCast) {
        // From the cast page with a manager the list runs LogOnCast, LogCode7, ShowConnectSuccess,
        // StopCast, MoveToCenter, ShowNormal, LogCode4, then the disconnect steps. StopCast thus
        // comes twice, and its second run must be harmless.
        s << Step::LogOnCast << Step::LogCode7;
        castStopSteps(s, ctx, true);
        s << Step::LogCode4;
        disconnectSteps(s);
    }
}

}  // namespace

QVector<Step> pageSteps(int code, const Context &ctx)
{
    QVector<Step> s;
    switch (code) {
    case 1:
        s << Step::ShowConnecting;
        break;
    case 2:
    case 4:
        disconnectSteps(s);
        break;
    case 3:
        s << Step::ShowConnectSuccess << Step::ShowMenuButton << Step::InitCastContent;
        break;
    case 6:
        castStartSteps(s, ctx);
        break;
    case 7:
        castStopSteps(s, ctx, false);
        break;
    case 8:
        s << Step::LogGetServerFailed;
        break;
    case 17:
        lostSteps(s, ctx);
        break;
    case 18:
    case 19:
    case 20:
        s << Step::LogCode17;
        lostSteps(s, ctx);
        // These follow on every page, even where lostSteps added only HidePreviewConfirm.
        s << Step::ClearList << Step::ShowNormal << Step::ShowSourceChangedTip;
        break;
    default:
        break;
    }
    return s;
}

QVector<Step> castSteps(int state, const Context &ctx)
{
    QVector<Step> s;
    switch (state) {
    case 0:
        s << Step::ShowMinimized;
        break;
    case 1:
    case 2:
    case 5:
        s << Step::LogCode7 << pageSteps(7, ctx);
        break;
    case 3:
        s << Step::ScheduleRestart;
        break;
    case 4:
        // Without a manager there is no cast address for InitKeepAlive, so the state yields no
        // steps at all.
        if (ctx.haveManager) {
            s << Step::InitKeepAlive << Step::LogCode6;
            castStartSteps(s, ctx);
        }
        break;
    default:
        break;
    }
    return s;
}

int loggedCode(Step step)
{
    switch (step) {
    case Step::LogCode4:
        return 4;
    case Step::LogCode6:
        return 6;
    case Step::LogCode7:
        return 7;
    case Step::LogCode17:
        return 17;
    default:
        return -1;
    }
}

int restartDelay(uint32_t now, uint32_t lastRestart)
{
    // Unsigned subtraction survives the counter's wrap: lastRestart 4294967290 and now 4 give 10
    // passed, hence a delay of 991. Exactly 1000 passed still waits 1 ms.
    const uint32_t passed = now - lastRestart;
    return passed > 1000u ? 0 : static_cast<int>(1001u - passed);
}

}  // namespace pagerules
