#include "core/thread_cache.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace kestrova {

namespace {

// Every slot made, for ReleaseThreadCaches: one for each cache in the code,
// far fewer than this.
constexpr int MaxSlots = 32;
std::atomic<DWORD> Slots[MaxSlots];
std::atomic<int> SlotCount{0};

}  // namespace

namespace detail {

unsigned long NewThreadSlot(void(__stdcall* destroy)(void*)) {
    const DWORD slot = FlsAlloc(destroy);
    if (slot == FLS_OUT_OF_INDEXES) return NoThreadSlot;
    const int at = SlotCount.fetch_add(1);
    if (at >= MaxSlots) {
        FlsFree(slot);
        return NoThreadSlot;
    }
    Slots[at] = slot;
    return slot;
}

void* ThreadSlotValue(unsigned long slot) { return FlsGetValue(slot); }

bool SetThreadSlotValue(unsigned long slot, void* value) { return FlsSetValue(slot, value) != FALSE; }

}  // namespace detail

void ReleaseThreadCaches() {
    const int count = std::min(SlotCount.load(), MaxSlots);
    // Freeing a slot runs its callback for the value of every thread.
    for (int at = 0; at < count; ++at) FlsFree(Slots[at]);
    SlotCount = 0;
}

}  // namespace kestrova
