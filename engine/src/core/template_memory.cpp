// What the engine keeps of the templates it has copied (the template cache,
// the clone pools), and letting go of it.
#include <algorithm>

#include "core/clone_pool.h"
#include "engine/engine.h"
#include "scene/plan.h"

namespace engine {

void Engine::forget_template(std::string_view name) {
    TemplateCache& cache = *template_cache_;
    if (auto it = cache.plans.find(name); it != cache.plans.end()) {
        if (it->second) clone_pools_->forget(*it->second);
        cache.plans.erase(it);
    }
    if (auto it = cache.docs.find(name); it != cache.docs.end()) cache.docs.erase(it);
    if (auto it = cache.counts.find(name); it != cache.counts.end()) cache.counts.erase(it);
}

std::size_t Engine::cached_plans() const {
    const auto& plans = template_cache_->plans;
    return static_cast<std::size_t>(std::count_if(plans.begin(), plans.end(), [](const auto& p) { return p.second != nullptr; }));
}

bool Engine::keeps_template(std::string_view name) const {
    const TemplateCache& cache = *template_cache_;
    const auto plan = cache.plans.find(name);
    return (plan != cache.plans.end() && plan->second) || cache.docs.find(name) != cache.docs.end();
}

}  // namespace engine
