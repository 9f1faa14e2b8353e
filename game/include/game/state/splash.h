#pragma once
#include "engine/engine.h"

/// The splash scene: shows the privacy notice, waits for the player to close
/// it, then loads "Menu" `time` seconds later.
class Splash : public engine::Behaviour {
public:
    float time = 2.0f;
    engine::ObjectHandle privacyPanel;
    engine::ObjectHandle LoadingText;

    void awake() override;
    void EnablePrivacy();
    void Close();
    void LoadMenu();
};
