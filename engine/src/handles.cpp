/*
 * Maps 32-bit handles to shared objects: the low 20 bits hold the slot number plus one and the
 * high bits the slot's generation, which remove() advances so every older handle for that slot
 * stops decoding. Freed slots queue in free_ and insert() hands them out oldest first.
 */
#include "handles.h"

namespace tw {

bool HandleTable::decode(DWORD handle, DWORD &slot) const {
    DWORD index = handle & kSlotMask;
    // Slot numbers are stored plus one, so a zero handle always fails here.
    if (index == 0 || index > slots_.size()) return false;
    slot = index - 1;
    return slots_[slot].object && (handle >> kSlotBits) == slots_[slot].generation;
}

DWORD HandleTable::insert(std::shared_ptr<HandleObject> object) {
    std::lock_guard lock(mutex_);
    DWORD slot;
    // Reuse a slot only once plenty are free, so a stale handle keeps
    // failing for as long as possible.
    if (free_.size() - free_head_ > 64 || slots_.size() >= kMaxSlots) {
        // Reached with no free slot only when slots_ is full, so 0 is answered.
        if (free_head_ == free_.size()) return 0;
        slot = free_[free_head_++];
        // Used queue entries are erased only once more than 4096 are used and they are over half
        // the vector, spreading the cost of the erase.
        if (free_head_ > 4096 && free_head_ * 2 > free_.size()) {
            free_.erase(free_.begin(), free_.begin() + free_head_);
            free_head_ = 0;
        }
    } else {
        slot = static_cast<DWORD>(slots_.size());
        slots_.emplace_back();
    }
    Slot &s = slots_[slot];
    s.object = std::move(object);
    // Slot 0 at generation 1 gives 0x100001.
    s.object->handle_ = (s.generation << kSlotBits) | (slot + 1);
    return s.object->handle_;
}

std::shared_ptr<HandleObject> HandleTable::find(DWORD handle) const {
    std::shared_lock lock(mutex_);
    DWORD slot;
    if (!decode(handle, slot)) return nullptr;
    return slots_[slot].object;
}

std::shared_ptr<HandleObject> HandleTable::remove(DWORD handle) {
    std::lock_guard lock(mutex_);
    DWORD slot;
    if (!decode(handle, slot)) return nullptr;
    Slot &s = slots_[slot];
    auto object = std::move(s.object);
    s.object.reset();
    // Generations cycle through 1 to 4095 and never reach 0: 4094 becomes 4095, and 4095 % 4095 +
    // 1 becomes 1.
    s.generation = (s.generation % ((1u << (32 - kSlotBits)) - 1)) + 1;
    free_.push_back(slot);
    return object;
}

std::vector<std::shared_ptr<HandleObject>> HandleTable::remove_all() {
    std::vector<std::shared_ptr<HandleObject>> all;
    std::vector<DWORD> handles;
    {
        // Handles are gathered under the shared lock and removed afterwards, one at a time,
        // because remove() takes the lock exclusively.
        std::shared_lock lock(mutex_);
        for (auto &s : slots_)
            if (s.object) handles.push_back(s.object->handle());
    }
    for (DWORD h : handles)
        if (auto o = remove(h)) all.push_back(std::move(o));
    return all;
}

}  // namespace tw
