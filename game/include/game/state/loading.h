#pragma once
#include <memory>

#include "engine/engine.h"
#include "engine/ui.h"

/// A loading panel: activating it loads scene `scen_index`. The bar fills in
/// `waitTime` seconds whatever the real progress of the load, and only then is
/// the new scene allowed to replace this one. A load that fails (no such
/// scene, a faulty file; the engine logs which) closes the panel and leaves
/// the player where he was.
class Loading : public engine::Behaviour {
public:
    engine::Handle<engine::Image> fill_bar;
    engine::Handle<engine::Text> prctage_txt;
    int scen_index = 0;
    std::shared_ptr<engine::AsyncOperation> operation;
    float waitTime = 3.0f;
    bool is_gamePlay = false;

    void start() override;
    /// Bound in older panels; the argument is not used, the target is always scen_index.
    void load_scens(int n);
    void load_scen(int n);

private:
    engine::Routine load_sequence();
    engine::Routine watch_direct_load();
    void close_after_failure();
    float time_scale_before_ = 1.0f;  // given back when the load fails
};
