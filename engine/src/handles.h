// The table behind every 32-bit handle the engine gives out.
//
// A handle packs a slot number and that slot's generation, so a handle
// that was freed, or whose slot was reused, never finds the new object.
// Lookups hand out shared ownership: an object freed on one thread while
// another is using it stays alive until that use ends, and every later
// lookup fails.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "bass.h"

namespace tw {

enum class ObjectKind { Stream, Music, Effect };

class HandleObject {
public:
    explicit HandleObject(ObjectKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    ObjectKind kind() const { return kind_; }
    DWORD handle() const { return handle_; }

private:
    friend class HandleTable;
    ObjectKind kind_;
    DWORD handle_ = 0;
};

class HandleTable {
public:
    // Returns 0 when the table is full.
    DWORD insert(std::shared_ptr<HandleObject> object);
    std::shared_ptr<HandleObject> find(DWORD handle) const;
    // Removes and returns the object; null if the handle is not live.
    std::shared_ptr<HandleObject> remove(DWORD handle);
    std::vector<std::shared_ptr<HandleObject>> remove_all();
    // Calls f on every live object (outside the table's lock).
    template <class F>
    void for_each(F f) const {
        std::vector<std::shared_ptr<HandleObject>> all;
        {
            std::shared_lock lock(mutex_);
            for (const auto &s : slots_)
                if (s.object) all.push_back(s.object);
        }
        for (auto &o : all) f(*o);
    }

    template <class T>
    std::shared_ptr<T> find_as(DWORD handle, ObjectKind kind) const {
        auto object = find(handle);
        if (!object || object->kind() != kind) return nullptr;
        return std::static_pointer_cast<T>(object);
    }

private:
    static constexpr unsigned kSlotBits = 20;
    static constexpr DWORD kSlotMask = (1u << kSlotBits) - 1;
    static constexpr DWORD kMaxSlots = kSlotMask - 1;

    struct Slot {
        std::shared_ptr<HandleObject> object;
        DWORD generation = 1;
    };
    bool decode(DWORD handle, DWORD &slot) const;

    // Lookups share it, so a reader at idle priority that is preempted
    // while holding it delays no other lookup.
    mutable std::shared_mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<DWORD> free_;  // freed slots, reused oldest first
    size_t free_head_ = 0;
};

}  // namespace tw
