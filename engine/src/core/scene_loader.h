// The scene loader's state that outlives a call: an asynchronous load's
// result as its worker hands it over (core/scene_loader.cpp).
#pragma once

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "scene/plan.h"

namespace engine {

struct AsyncOperation::Pending {
    std::future<std::pair<std::unique_ptr<ScenePlan>, std::string>> result;
    std::shared_ptr<PlanProgress> progress = std::make_shared<PlanProgress>();
    std::unique_ptr<ScenePlan> plan;
    int steps_reported = 0;
    bool ready = false;
};

}  // namespace engine
