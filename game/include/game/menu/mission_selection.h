#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/run_state.h"
#include "engine/ui.h"

/// The mission list of the second family: opens the missions up to the stored
/// "UnlockedLevels" and loads the play scene behind its own bar.
class MissionSelection : public engine::Behaviour {
public:
    struct Run : engine::Service {
        engine::Handle<MissionSelection> instance;
    };
    /// The last mission list that started; nothing reads it.
    static engine::Handle<MissionSelection>& instance() { return engine::run_state<Run>().instance; }
    engine::ObjectHandle SelectionPanel;
    engine::ObjectHandle loadingUI;
    engine::Handle<engine::Image> loadingBar;
    engine::Handle<engine::Text> TotalEarning;
    int unlockedLevels = 0;
    /// Mission buttons by entry from 0; each one's first child is its lock.
    std::vector<engine::ObjectHandle> Buttons;
    std::vector<engine::ObjectHandle> characters;
    int panelNum = 0;

    void on_enable() override;
    void start() override;
    void update() override;

    void Back();
    void LevelSelected(int num);
    engine::Routine AsynchronousLoad(std::string scene);

    /// A mission was picked and the play scene is loading.
    bool load_started() const { return picked_; }

private:
    std::shared_ptr<engine::AsyncOperation> operation_;
    bool picked_ = false;
};
