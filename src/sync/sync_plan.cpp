#include "sync/sync_plan.h"

namespace tulvo {

SyncDecision decide_sync(const SyncItem& item) {
    using P = SidePresence;
    if (item.vdir == P::unreadable) return {SyncStep::leave_unreadable};
    const bool on_calendar = item.calendar == P::present;
    const bool in_vdir = item.vdir == P::present;
    if (!item.known) {
        // Both there without a record: the same UID made on both sides, or a
        // sync that wrote one side and was killed before it recorded.  Alike
        // they are one item; different, both are kept.
        if (on_calendar && in_vdir) return {item.same_content ? SyncStep::record : SyncStep::conflict};
        if (on_calendar) return {SyncStep::to_vdir};
        if (in_vdir) return {SyncStep::to_calendar};
        return {SyncStep::none};
    }
    const bool calendar_changed = !on_calendar || item.calendar_now != item.calendar_then;
    const bool vdir_changed = !in_vdir || item.vdir_now != item.vdir_then;
    if (!calendar_changed && !vdir_changed) return {SyncStep::none};
    if (on_calendar && in_vdir && item.same_content) return {SyncStep::record};
    if (!vdir_changed) return {on_calendar ? SyncStep::to_vdir : SyncStep::delete_in_vdir};
    if (!calendar_changed) return {in_vdir ? SyncStep::to_calendar : SyncStep::delete_in_calendar};
    if (!on_calendar && !in_vdir) return {SyncStep::forget};
    if (!on_calendar) return {SyncStep::to_calendar, true};
    if (!in_vdir) return {SyncStep::to_vdir, true};
    return {SyncStep::conflict};
}

}  // namespace tulvo
