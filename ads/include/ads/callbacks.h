#pragma once
// Callback lists: ordered lists of no-argument callbacks. Adding appends,
// removing takes out the last equal entry, running calls every entry in order.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/engine.h"

/// One entry: the call, and the identity (owner and method) that removal compares.
class Callback {
public:
    Callback(std::uint64_t owner, const void* method, std::function<void()> call)
        : owner_(owner), method_(method), call_(std::move(call)) {}

    /// A method of a component, reached through its handle at call time: a
    /// callback whose owner has been destroyed does nothing.
    template <auto Method, class T>
    static Callback Of(T& owner) {
        const engine::Handle<engine::Component> h = owner.handle();
        return Callback(key_of(h), &Tag<Method>::id, [h] {
            engine::Engine* e = engine::Engine::current();
            if (!e) return;
            if (auto* t = dynamic_cast<T*>(e->get(h))) e->guarded(*t, "ad event callback", [t] { (t->*Method)(); });
        });
    }

    void operator()() const {
        if (call_) call_();
    }
    friend bool operator==(const Callback& a, const Callback& b) { return a.owner_ == b.owner_ && a.method_ == b.method_; }

private:
    template <auto M> struct Tag {
        static constexpr char id = 0;
    };
    static std::uint64_t key_of(engine::Handle<engine::Component> h) { return (std::uint64_t{h.gen} << 32) | h.slot; }
    std::uint64_t owner_;
    const void* method_;
    std::function<void()> call_;
};

class CallbackList {
public:
    void add(Callback c) { entries_.push_back(std::move(c)); }
    /// Takes out the last entry equal to `c`; nothing when there is none.
    void remove(const Callback& c) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (*it == c) {
                entries_.erase(std::next(it).base());
                return;
            }
    }
    CallbackList& operator+=(Callback c) {
        add(std::move(c));
        return *this;
    }
    CallbackList& operator-=(const Callback& c) {
        remove(c);
        return *this;
    }
    /// Calls every entry in order, over the list as it stood when the run began
    /// (a callback may remove itself or add others meanwhile).
    void Invoke() const {
        const auto snapshot = entries_;
        for (const auto& c : snapshot) c();
    }
    /// "Nothing": no entries.
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    std::vector<Callback> entries_;
};
