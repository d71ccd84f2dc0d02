/*
 * Checks decide_sync in two ways. A table gives it single items and compares the step it returns
 * with the expected one. A seeded random run then applies its steps to two in-memory maps, makes
 * the same user edits in a plain model that never calls decide_sync, and compares the texts both
 * end up with. Uids tie the two maps and the sync record together, while the model knows items by
 * text alone, so each edit has to reach both the maps and the model before the next sync.
 */
#include "sync/sync_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulvo::testing {
namespace {

using P = SidePresence;
using S = SyncStep;

// A known item was last synced as "c0" in the calendar and "v0" in the vdir, so passing those
// again means no change, and "c1" or "v1" means an edit. For an unknown item both earlier values
// are empty, as there was no last sync to compare with.
SyncItem item(bool known, P calendar, const char* calendar_now, P vdir, const char* vdir_now, bool same = false) {
    SyncItem i;
    i.known = known;
    i.calendar_then = known ? "c0" : "";
    i.vdir_then = known ? "v0" : "";
    i.same_content = same;
    i.calendar = calendar;
    i.calendar_now = calendar_now;
    i.vdir = vdir;
    i.vdir_now = vdir_now;
    return i;
}

TEST(SyncPlan, DecisionsFromWhatEachSideDidSinceTheLastSync) {
    struct Case {
        const char* what;
        SyncItem item;
        SyncStep step;
        bool change_beat_delete;
    };
    // The last column is true just where one side deleted the item and the other changed it. In
    // the unreadable rows even a changed calendar must not lead to a write over the file.
    const Case cases[] = {
        {"new in the calendar", item(false, P::present, "c", P::absent, ""), S::to_vdir, false},
        {"new in the vdir", item(false, P::absent, "", P::present, "v"), S::to_calendar, false},
        {"one UID new on both sides, different", item(false, P::present, "c", P::present, "v"), S::conflict, false},
        {"on both, alike, unrecorded (a killed sync)", item(false, P::present, "c", P::present, "v", true), S::record,
         false},
        {"unchanged", item(true, P::present, "c0", P::present, "v0"), S::none, false},
        {"changed in the calendar", item(true, P::present, "c1", P::present, "v0"), S::to_vdir, false},
        {"changed in the vdir", item(true, P::present, "c0", P::present, "v1"), S::to_calendar, false},
        {"deleted in the calendar", item(true, P::absent, "", P::present, "v0"), S::delete_in_vdir, false},
        {"deleted in the vdir", item(true, P::present, "c0", P::absent, ""), S::delete_in_calendar, false},
        {"deleted on both", item(true, P::absent, "", P::absent, ""), S::forget, false},
        {"deleted in the calendar, changed in the vdir", item(true, P::absent, "", P::present, "v1"), S::to_calendar,
         true},
        {"deleted in the vdir, changed in the calendar", item(true, P::present, "c1", P::absent, ""), S::to_vdir, true},
        {"changed on both", item(true, P::present, "c1", P::present, "v1"), S::conflict, false},
        {"changed on both alike", item(true, P::present, "c1", P::present, "v1", true), S::record, false},
        {"unreadable in the vdir, changed in the calendar", item(true, P::present, "c1", P::unreadable, ""),
         S::leave_unreadable, false},
        {"unreadable and new", item(false, P::absent, "", P::unreadable, ""), S::leave_unreadable, false},
    };
    for (const Case& c : cases) {
        // The row's description is streamed into each check, so a failure names its case and the
        // remaining rows still run.
        const SyncDecision d = decide_sync(c.item);
        EXPECT_EQ(d.step, c.step) << c.what;
        EXPECT_EQ(d.change_beat_delete, c.change_beat_delete) << c.what;
    }
}

// Two sides in memory, synced by decide_sync, against a model of what the
// user did.  The calendar holds an item's text; the vdir holds it wrapped
// in a file's bytes, which a carrier may rewrite without changing the text
// (a stamp of its own), as a server does.  Every text written is new, so an
// item is found by its text on either side.
struct Sides {
    std::map<std::string, std::string> calendar;  // uid -> text
    std::map<std::string, std::string> vdir;      // uid -> file bytes
    // Conflict copies are recorded here too. Without that, the next sync would meet them as new on
    // both sides.
    std::map<std::string, std::string> status;    // uid -> the text both held
    int next_uid = 0;
    // Counts changes to the two sides, not to the status map, so a sync that only records or
    // forgets leaves it as it was.
    int writes = 0;

    static std::string file_of(const std::string& text, int stamp) {
        return "BEGIN " + std::to_string(stamp) + "\n" + text + "\nEND";
    }
    // Undoes file_of: for "BEGIN 0\ntext 3\nEND" the newlines are at 7 and 14, so the text is the
    // 6 characters from 8. The prefix and a == b tests come first because substr(b) would throw if
    // there were no newline at all.
    static std::optional<std::string> text_of(const std::string& file) {
        const size_t a = file.find('\n'), b = file.rfind('\n');
        if (file.rfind("BEGIN ", 0) != 0 || a == b || file.substr(b) != "\nEND") return std::nullopt;
        return file.substr(a + 1, b - a - 1);
    }
    // Conflict copies and the test's own new items draw on the same counter, so their uids cannot
    // collide.
    std::string new_uid() { return "uid" + std::to_string(next_uid++); }

    void sync() {
        // Gathers the uids before anything changes, since the loop below inserts into and erases
        // from the same maps. Status is included so that an item deleted on both sides is still
        // visited and forgotten. A copy made by a conflict is not visited until the next sync.
        std::vector<std::string> uids;
        for (const auto& [uid, _] : calendar) uids.push_back(uid);
        for (const auto& [uid, _] : vdir) uids.push_back(uid);
        for (const auto& [uid, _] : status) uids.push_back(uid);
        std::sort(uids.begin(), uids.end());
        uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
        for (const std::string& uid : uids) {
            SyncItem i;
            const auto st = status.find(uid);
            // The assignment inside the condition is meant. Both earlier values are the one
            // recorded text, because this class compares texts, not file bytes.
            if ((i.known = st != status.end())) i.calendar_then = i.vdir_then = st->second;
            std::optional<std::string> vdir_text;
            if (calendar.count(uid)) {
                i.calendar = P::present;
                i.calendar_now = calendar[uid];
            }
            if (vdir.count(uid)) {
                // Taken as a copy, so the steps below can still use it after the file is
                // overwritten. It stays empty for an unreadable file, and the steps that
                // dereference it count on decide_sync not choosing them then.
                vdir_text = text_of(vdir[uid]);
                i.vdir = vdir_text ? P::present : P::unreadable;
                i.vdir_now = vdir_text.value_or("");
            }
            // The presence test has to come first: calendar[uid] on a missing uid would insert an
            // empty item.
            i.same_content = i.calendar == P::present && vdir_text && *vdir_text == calendar[uid];
            switch (decide_sync(i).step) {
                case S::none:
                case S::leave_unreadable: break;
                case S::record: status[uid] = calendar[uid]; break;
                case S::to_vdir:
                    vdir[uid] = file_of(calendar[uid], 0);
                    ++writes;
                    status[uid] = calendar[uid];
                    break;
                case S::to_calendar:
                    calendar[uid] = *vdir_text;
                    ++writes;
                    status[uid] = calendar[uid];
                    break;
                case S::delete_in_vdir:
                case S::delete_in_calendar:
                    // Erasing from all three maps serves both directions, as the side that already
                    // lost the item is unaffected.
                    vdir.erase(uid);
                    calendar.erase(uid);
                    status.erase(uid);
                    ++writes;
                    break;
                case S::forget: status.erase(uid); break;
                // The calendar's text keeps the uid and the vdir's text moves to a new one, on
                // both sides. With "text 1" in the calendar and "text 2" in the vdir under uid0,
                // both sides end with "text 1" there and "text 2" under the new uid. That makes
                // three writes, as calendar[uid] is untouched.
                case S::conflict: {
                    const std::string extra = new_uid();
                    calendar[extra] = *vdir_text;
                    vdir[extra] = file_of(*vdir_text, 0);
                    vdir[uid] = file_of(calendar[uid], 0);
                    status[uid] = calendar[uid];
                    status[extra] = calendar[extra];
                    writes += 3;
                    break;
                }
            }
        }
    }
};

// What the user did, item by item: each side's text now (none: deleted)
// and what both held at the last sync (none: new since).
struct ModelItem {
    std::optional<std::string> calendar, vdir, base;
};

struct Model {
    std::vector<ModelItem> items;

    // The rule, in the user's terms: a side that did nothing takes the
    // other's; a change beats a delete; two different changes keep both.
    void sync() {
        // Built apart from items because a conflict turns one item into two and a delete drops
        // one.
        std::vector<ModelItem> next;
        for (const ModelItem& m : items) {
            // Two empty optionals compare equal, so an item new in the calendar, {text, none,
            // none}, counts as done by the calendar alone.
            const bool calendar_did = m.calendar != m.base, vdir_did = m.vdir != m.base;
            std::vector<std::optional<std::string>> kept;
            // The calendar's text stands unless only the vdir did something,
            // or the calendar deleted what the vdir changed.
            const bool vdir_wins = vdir_did && (!calendar_did || !m.calendar);
            // When both sides deleted, this branch keeps an empty text, which the loop below
            // drops.
            if (vdir_wins)
                kept = {m.vdir};
            else if (calendar_did && vdir_did && m.calendar && m.vdir && *m.vdir != *m.calendar)
                kept = {m.calendar, m.vdir};
            else
                kept = {m.calendar};
            // What survives becomes the text on both sides and the new base, so neither side has
            // done anything until the next edit.
            for (const auto& text : kept)
                if (text) next.push_back({text, text, text});
        }
        items = next;
    }
    // An empty optional never equals a text, so items deleted on this side are passed over. The
    // pointer is good only until items grows or is replaced by a sync.
    ModelItem* on_calendar(const std::string& text) {
        for (ModelItem& m : items)
            if (m.calendar == text) return &m;
        return nullptr;
    }
    ModelItem* in_vdir(const std::string& text) {
        for (ModelItem& m : items)
            if (m.vdir == text) return &m;
        return nullptr;
    }
};

// Sorted by text because the map's order is by uid, which the model does not have. Unreadable
// files are left out, as the model is never told of them.
std::vector<std::string> sorted_texts(const std::map<std::string, std::string>& side, bool files) {
    std::vector<std::string> out;
    for (const auto& [_, value] : side) {
        if (!files)
            out.push_back(value);
        else if (auto text = Sides::text_of(value))
            out.push_back(*text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SyncPlan, RandomEditsOnBothSidesEndInStepWithTheModel) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fixed seed makes a failing run repeatable with the same standard library, and the
        // trace above names it.
        std::mt19937 random(seed);
        // The distribution includes both ends, hence n - 1. n must not be 0, which is why an empty
        // uids list goes to the branch that adds an item.
        auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
        Sides sides;
        Model model;
        std::vector<std::string> unreadable;  // files the calendar cannot take: left as they are
        int text_count = 0;
        // No text is used twice, so the two sides never make the same change here, and that case
        // rests on the table above.
        auto new_text = [&] { return "text " + std::to_string(text_count++); };
        for (int op = 0; op < 300; ++op) {
            const size_t what = pick(100);
            const bool on_calendar = pick(2) == 0;
            std::map<std::string, std::string>& side = on_calendar ? sides.calendar : sides.vdir;
            // Only items the chosen side can edit: an unreadable file has no text to look up in
            // the model.
            std::vector<std::string> uids;
            for (const auto& [uid, value] : side)
                if (on_calendar || Sides::text_of(value)) uids.push_back(uid);
            if (what < 15) {
                sides.sync();
                model.sync();
            } else if (what < 40 || uids.empty()) {
                const std::string text = new_text();
                const std::string uid = sides.new_uid();
                if (on_calendar) {
                    sides.calendar[uid] = text;
                    model.items.push_back({text, std::nullopt, std::nullopt});
                } else {
                    sides.vdir[uid] = Sides::file_of(text, 0);
                    model.items.push_back({std::nullopt, text, std::nullopt});
                }
            } else if (what < 42) {
                // Goes to the vdir whichever side was picked. The uid in the content makes each
                // file distinct for the check at the end.
                const std::string uid = sides.new_uid();
                sides.vdir[uid] = "not an event " + uid;
                unreadable.push_back(uid);
            } else {
                // Of 100 draws, 42 to 69 edit the item. 70 to 79 rewrite a vdir file but delete a
                // calendar item, and 80 to 99 delete on either side.
                const std::string uid = uids[pick(uids.size())];
                const std::string old = on_calendar ? sides.calendar[uid] : *Sides::text_of(sides.vdir[uid]);
                ModelItem* m = on_calendar ? model.on_calendar(old) : model.in_vdir(old);
                ASSERT_NE(m, nullptr) << old;
                // A reference into the model's item, so setting or resetting it records the edit
                // there while side gets the same one.
                std::optional<std::string>& mine = on_calendar ? m->calendar : m->vdir;
                if (what < 70) {
                    mine = new_text();
                    side[uid] = on_calendar ? *mine : Sides::file_of(*mine, op);
                } else if (what < 80 && !on_calendar) {
                    // The stamp differs from every earlier one, so the bytes change while the text
                    // does not. The model is left alone, and a sync that took this for an edit
                    // would part from it.
                    side[uid] = Sides::file_of(old, op + 1000);  // rewritten by the carrier, same event
                } else {
                    mine.reset();
                    side.erase(uid);
                }
            }
        }
        // Settles the edits made since the last sync. After it each model item has a text on both
        // sides, so the dereference below holds.
        sides.sync();
        model.sync();
        std::vector<std::string> expected;
        for (const ModelItem& m : model.items) expected.push_back(*m.calendar);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_texts(sides.calendar, false), expected);
        EXPECT_EQ(sorted_texts(sides.vdir, true), expected);
        for (const std::string& uid : unreadable) EXPECT_EQ(sides.vdir[uid], "not an event " + uid);
        const int writes = sides.writes;
        // Nothing was edited in between, so every item should now be unchanged or left unreadable,
        // and neither step writes.
        sides.sync();
        EXPECT_EQ(sides.writes, writes) << "a second sync wrote";
    }
}

}  // namespace
}  // namespace tulvo::testing
