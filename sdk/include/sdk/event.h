#pragma once
// Multicast callbacks of the ad SDK stand-ins: handlers are added and removed
// by id, and the stand-in runs them on the game thread only (at the sandbox's
// delivery point at the start of a frame, see sandbox.h).
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sdk {

/// An ordered list of handlers; the SDK objects expose one per event.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    /// Handle of one added handler; never 0.
    using Id = std::uint64_t;

    /// Adds a handler at the end; returns its id for remove(). An empty function is ignored (returns 0).
    Id add(Handler h) {
        if (!h) return 0;
        handlers_.emplace_back(++next_, std::move(h));
        return next_;
    }
    /// Same as add().
    Id operator+=(Handler h) { return add(std::move(h)); }
    /// Removes the handler with this id; false when it is not (or no longer) there.
    bool remove(Id id) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
            if (it->first == id) {
                handlers_.erase(it);
                return true;
            }
        return false;
    }
    /// Same as remove().
    bool operator-=(Id id) { return remove(id); }
    /// Removes every handler.
    void clear() { handlers_.clear(); }
    bool empty() const { return handlers_.empty(); }
    std::size_t size() const { return handlers_.size(); }

    /// Runs the handlers in the order they were added. The list is copied
    /// first: handlers added or removed by a handler take effect next time.
    void invoke(Args... args) const {
        auto snapshot = handlers_;
        for (auto& [id, h] : snapshot) h(args...);
    }

private:
    std::vector<std::pair<Id, Handler>> handlers_;
    Id next_ = 0;
};

}  // namespace sdk
