/*
 * Runs the opening screen: soon after awake() the privacy panel is animated in, and Close()
 * animates it out, plays the click and loads "Menu" after a delay of time seconds.
 */
#include "game/state/splash.h"

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/log.h"

void Splash::awake() { invoke("EnablePrivacy", 0.2f); }

void Splash::EnablePrivacy() {
    if (auto* panel = engine().get(privacyPanel))
        if (auto* anim = panel->get_component<engine::Animator>()) anim->set_bool("enablePanel", true);
}

void Splash::Close() {
    auto* panel = engine().get(privacyPanel);
    auto* anim = panel ? panel->get_component<engine::Animator>() : nullptr;
    // Both lookups are checked before anything changes, so a failure leaves the panel open with no
    // menu load scheduled.
    ENGINE_FAIL_IF(!anim, , "Splash: the privacy panel has no animator");
    auto* click = engine().get(engine().find_by_name("ClickSound"));
    auto* source = click ? click->get_component<engine::AudioSource>() : nullptr;
    ENGINE_FAIL_IF(!source, , "Splash: no object \"ClickSound\" with an audio source");

    anim->set_bool("disablePanel", true);
    source->play();
    invoke("LoadMenu", time);
    if (auto* text = engine().get(LoadingText)) text->set_active(true);
}

void Splash::LoadMenu() { engine().load_scene("Menu"); }
