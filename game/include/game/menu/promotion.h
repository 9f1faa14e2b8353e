#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ui.h"

/// The promotion tile: the maker's other games, a new one picked every 1.8
/// real seconds; a tap opens the store page of the game shown.
class GamePromtions : public engine::Behaviour {
public:
    engine::Handle<engine::Image> icon_place;
    engine::Handle<engine::Text> name_txt;
    /// Icons (picture names), names and store pages of the games, in parallel.
    std::vector<std::string> icons;
    std::vector<std::string> names;
    std::vector<std::string> Links;
    std::string current_link;

    void on_enable() override;
    engine::Routine change_links();
    void links_btn_clicked();

private:
    void show(std::size_t k);
};

/// The share button: hands a subject and a text to the phone's share sheet.
class ShareApp : public engine::Behaviour {
public:
    std::string subject = "Ironstreet";
    std::string body = "https://play.example.com/store/apps/details?id=com.ironstreet.game";

    void shareText();
};
