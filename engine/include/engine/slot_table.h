// The object table: numbered slots that live objects and components occupy.
// A handle names a slot and the slot's generation when it was taken; freeing
// a slot bumps its generation, so every handle to what was there stops
// resolving, and the free list hands the slot to the next taker (the last
// freed first). Slot numbers start at 1: slot 0 is the empty handle.
//
// It is the one place slots are taken and given back: the engine's objects
// and its components both live in one of these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

/// Slots holding an `Item` each (a pointer or an owning pointer, empty when free).
template <class Item>
class SlotTable {
public:
    struct Slot {
        Item item{};
        std::uint32_t gen = 1;
    };

    /// A free slot (the last freed first) or a new one at the end; returns its number.
    std::uint32_t take() {
        if (!free_.empty()) {
            const std::uint32_t slot = free_.back();
            free_.pop_back();
            return slot;
        }
        slots_.push_back({});
        return static_cast<std::uint32_t>(slots_.size());
    }

    /// Empties the slot and bumps its generation; the slot is the next one taken.
    /// Returns what it held.
    Item release(std::uint32_t slot) {
        Slot& s = slots_[slot - 1];
        Item held = std::move(s.item);
        s.item = Item{};
        ++s.gen;
        free_.push_back(slot);
        return held;
    }

    /// The slot by number (1..made()); the caller has checked the number.
    Slot& at(std::uint32_t slot) { return slots_[slot - 1]; }
    const Slot& at(std::uint32_t slot) const { return slots_[slot - 1]; }

    /// The slot a handle's (slot, gen) names while it still holds that generation, or nullptr.
    const Slot* find(std::uint32_t slot, std::uint32_t gen) const {
        if (slot == 0 || slot > slots_.size()) return nullptr;
        const Slot& s = slots_[slot - 1];
        return s.gen == gen ? &s : nullptr;
    }

    /// Slots ever made, free ones included.
    std::size_t made() const { return slots_.size(); }
    /// Slots in use.
    std::size_t live() const { return slots_.size() - free_.size(); }

    /// Room to take `count` more slots without growing: the free ones first,
    /// then the list's capacity at least doubled when it grows, so that many
    /// small batches stay linear. True when the list grew (its room beyond
    /// the slots made is new memory: spare_storage()).
    bool reserve_more(std::size_t count) {
        if (count <= free_.size()) return false;
        const std::size_t need = slots_.size() + (count - free_.size());
        if (need <= slots_.capacity()) return false;
        slots_.reserve(std::max(need, 2 * slots_.capacity()));
        return true;
    }

    /// The storage reserved beyond the slots made, as (address, bytes), for
    /// a caller that has its pages mapped ahead of the slots' first writes.
    std::pair<void*, std::size_t> spare_storage() {
        return {slots_.data() + slots_.size(), (slots_.capacity() - slots_.size()) * sizeof(Slot)};
    }

    /// Room for `count` live slots at once, taking and releasing included, with nothing allocated.
    void reserve_live(std::size_t count) {
        if (slots_.capacity() < count) slots_.reserve(count);
        if (free_.capacity() < slots_.capacity()) free_.reserve(slots_.capacity());
    }

private:
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

}  // namespace engine
