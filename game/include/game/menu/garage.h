#pragma once
#include <vector>

#include "engine/engine.h"
#include "engine/ui.h"

/// The vehicle garage: one vehicle at a time in front of the camera, bought
/// with "TotalScore", then on to the mission list with an owned one.
/// Vehicle N is owned when its price is 0 or "Unlocked" + N holds N.
class Garrage : public engine::Behaviour {
public:
    engine::ObjectHandle MissionSelectionPanel;
    engine::ObjectHandle MainMenuPanel;
    int count = 0;
    /// The vehicles on display, by index from 0.
    std::vector<engine::ObjectHandle> characters;
    std::vector<engine::ObjectHandle> specs;
    float speed = 2.5f;  ///< nothing reads it
    /// Prices by vehicle; 0 to 4 are taken from the store every frame.
    std::vector<int> prices = std::vector<int>(5, 0);
    engine::ObjectHandle nextBtn;
    engine::ObjectHandle buyBtn;
    engine::ObjectHandle lockPic;
    int currCarPrice = 0;
    engine::Handle<engine::Text> price;
    engine::Handle<engine::Text> TotalEarning;
    engine::ObjectHandle cashDialog;

    void awake() override;
    void on_enable() override;
    void update() override;

    void LeftArrow();
    void RightArrow();
    void Select_Sniper(int k);
    void Buy();
    void Ok();
    void Next();
    void Back();
    void ActiveVehicles(int j);
    void HideAllVehicles();
    void OnDisableTween();

private:
    bool owned(int index);
    int vehicles() const { return static_cast<int>(characters.size()); }
};
