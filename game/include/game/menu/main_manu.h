#pragma once
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/run_state.h"
#include "engine/ui.h"

struct LookPrefs;

/// Menu controller of the first family: writes the profile defaults, shows
/// the main panel (or the level grid after the in-level next button), runs
/// the settings switches, the links and the ads, and starts a level through
/// the loading panel.
class mainManu : public engine::Behaviour {
public:
    engine::ObjectHandle main_panel;
    engine::ObjectHandle setting_panel;
    engine::ObjectHandle weapon_panel;
    engine::ObjectHandle level_panel;
    engine::ObjectHandle loading_panel;
    std::vector<engine::ObjectHandle> sound_things;  ///< 0: sound off look, 1: on look
    std::vector<engine::ObjectHandle> music_thing;   ///< 0: music off look, 1: on look
    /// The look settings: the sensitivity's value, the invert-Y and aim-assist looks (0: off, 1: on).
    engine::Handle<engine::Text> look_sensitivity_text;
    std::vector<engine::ObjectHandle> invert_y_things;
    std::vector<engine::ObjectHandle> aim_assist_things;
    /// The outside links: the maker's other games, the game's store page, the privacy policy.
    std::string more_games_url = "https://play.example.com/store/apps/dev?id=ironstreet-games";
    std::string rate_us_url = "https://play.example.com/store/apps/details?id=com.ironstreet.game";
    std::string privacy_url = "https://ironstreet.example.com/privacy";
    struct Run : engine::Service {
        engine::Handle<mainManu> Instance;
    };
    /// Set each time the controller is activated; nothing reads it.
    static engine::Handle<mainManu>& Instance() { return engine::run_state<Run>().Instance; }

    void on_enable() override;
    void start() override;

    void setProfiledefaults();
    /// The first run's values of the profile keys the menu owns (each written
    /// only when missing), and the run-wide statics read from them.
    static void write_profile_defaults(engine::PrefsStore& prefs);
    void sound_btn_pressed(int n);
    void music_btn_pressed(int n);
    /// Look sensitivity one step slower (n < 0) or faster (n > 0), held to its range; stored and applied.
    void look_sensitivity_pressed(int n);
    /// Switches like sound and music: n != 0 switches off, n == 0 on; stored and applied.
    void invert_y_pressed(int n);
    void aim_assist_pressed(int n);
    void play_btn_pressed();
    void weapon_play_btn_pressed();
    void back_weapon_selection();
    void back_level_selection();
    void level_btn_pressed(int no);
    void play_next_btn_pressed();
    void setting_btn_pressed();
    void settingOpen();
    void back_setting_pressed();
    void settingbackstyle();
    void start_anim();
    void exit_btn_pressed();
    void MoreGames();
    void RateUs();
    void Privacy();
    void show_banner();
    void hide_banner();
    void show_intersitial();

private:
    void show_look_settings(const LookPrefs& p);
    void change_look_settings(const LookPrefs& p);
};

/// Menu controller of the second family: first-run block, the quit dialog, the
/// sound and music bars kept in step with the volumes, the garage money.
class Main_Menu : public engine::Behaviour {
public:
    engine::ObjectHandle SelectionPanel;
    engine::ObjectHandle quitPanel;
    engine::ObjectHandle settingsPanel;
    engine::Handle<engine::Text> TotalEarning;
    engine::Handle<engine::Image> soundB;
    engine::Handle<engine::Image> musicB;
    /// Found before the first frame on the object named "AudioSource".
    engine::Handle<engine::AudioSource> music;
    engine::ObjectHandle iconAd;
    engine::ObjectHandle MissionSelectionPanel;
    std::string more_url = "https://play.example.com/store/apps/dev?id=ironstreet-games";
    std::string rate_url = "https://play.example.com/store/apps/details?id=com.ironstreet.game";
    std::string privacy_url = "https://ironstreet.example.com/privacy";

    void on_enable() override;
    void start() override;
    void update() override;
    void FirstTime();

    void Play();
    void More();
    void Privacy();
    void RateUs();
    void Exit();
    void Quit_Yes();
    void Quit_No();
    void Settings();
    void BackFromSettings();
    void IncSound();
    void DecSound();
    void IncMusic();
    void DecMusic();
};

/// Panel switcher of the second family: reopens the panel shown last.
class EnableRespectivePanel : public engine::Behaviour {
public:
    struct Run : engine::Service {
        int menuPanelNum = 0;
    };
    /// The panel to reopen: 2 the weapon shop, 3 the mission list, else the menu (a run-wide static).
    static int& menuPanelNum() { return engine::run_state<Run>().menuPanelNum; }
    engine::ObjectHandle MenuPanel;
    engine::ObjectHandle GunSelectionPanel;
    engine::ObjectHandle MissionSelectionPanel;

    void awake() override;
    void on_enable() override;
};

/// Closes its own panel: the animator's "back" plays, then the panel hides.
class HideMe : public engine::Behaviour {
public:
    void back_pressed();
    void hide_me();
};
