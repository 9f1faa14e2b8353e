/*
 * Appends notices to a list and reports the last one as current until its seconds of unscaled time
 * have passed.
 */
#include "engine/notices.h"

namespace engine {

void Notices::show(std::string text, double seconds) {
    all_.push_back({std::move(text), engine_.time().unscaled_time, seconds});
}

const Notice* Notices::current() const {
    if (all_.empty()) return nullptr;
    const Notice& n = all_.back();
    return engine_.time().unscaled_time - n.shown_at < n.seconds ? &n : nullptr;
}

}  // namespace engine
