#pragma once
#include <vector>

#include "engine/engine.h"

/// Menu controller of the first family: writes the profile defaults, shows
/// the main panel (or the level grid after the in-level next button), and
/// starts a level through the loading panel.
class mainManu : public engine::Behaviour {
public:
    engine::ObjectHandle main_panel;
    engine::ObjectHandle setting_panel;
    engine::ObjectHandle weapon_panel;
    engine::ObjectHandle level_panel;
    engine::ObjectHandle loading_panel;
    std::vector<engine::ObjectHandle> sound_things;  ///< 0: sound off look, 1: on look
    std::vector<engine::ObjectHandle> music_thing;   ///< 0: music off look, 1: on look
    /// Set each time the controller is activated; nothing reads it.
    static inline engine::Handle<mainManu> Instance;

    void on_enable() override;
    void start() override;

    void setProfiledefaults();
    void sound_btn_pressed(int n);
    void music_btn_pressed(int n);
    void level_btn_pressed(int no);
    void show_banner();
    void hide_banner();
    void show_intersitial();

private:
    void click();
};

/// Menu controller of the second family (first-run block, bars, garage money).
class Main_Menu : public engine::Behaviour {
public:
    engine::ObjectHandle SelectionPanel;
    engine::ObjectHandle quitPanel;
    engine::ObjectHandle settingsPanel;
    engine::ObjectHandle iconAd;
    engine::ObjectHandle MissionSelectionPanel;

    void on_enable() override;
    void start() override;
    void FirstTime();
};

/// Panel switcher of the second family: reopens the panel shown last.
class EnableRespectivePanel : public engine::Behaviour {
public:
    static inline int menuPanelNum = 0;
    engine::ObjectHandle MenuPanel;
    engine::ObjectHandle GunSelectionPanel;
    engine::ObjectHandle MissionSelectionPanel;

    void awake() override;
    void on_enable() override;
};

/// The level grid (its pages and buttons come with the grid itself).
class level_selection : public engine::Behaviour {
public:
    static inline int totel_level = 25;
};
