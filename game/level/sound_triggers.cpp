/*
 * Plays the level's one-shot sounds, keeps audio sources at the saved volumes, and holds small
 * scene components that turn a contact, a delay or an input action into a call elsewhere. Delayed
 * steps are queued by method name in on_enable. Their results go to ingamegui or gamestarter,
 * looked up only when the moment comes, so a missing one just skips that step.
 */
#include "engine/log.h"
#include "game/level/level.h"
#include "game/state/profile.h"
#include "kit/input.h"
#include "kit/vehicle.h"

// ---- sound

interactiveSound* interactiveSound::get() {
    engine::Engine* e = engine::Engine::current();
    return e ? e->get(Instance()) : nullptr;
}

void interactiveSound::on_enable() { Instance() = handle().as<interactiveSound>(); }

void interactiveSound::start() {
    if (auto* s = object().get_component<engine::AudioSource>()) adsource = s->handle().as<engine::AudioSource>();
}

void interactiveSound::play(const std::string& clip) {
    if (auto* s = engine().get(adsource)) s->play_one_shot(clip, 1.0f);
}

void interactiveSound::Click() { play(btn_click); }

void interactiveSound::play_death_sound() {
    if (rand_death_sound.empty()) return;
    const int i = engine().random().range(0, static_cast<int>(rand_death_sound.size()));
    play(rand_death_sound[static_cast<std::size_t>(i)]);
}

void interactiveSound::femalePlay() { play(female_death); }
void interactiveSound::malePlay() { play(male); }

void AudioPause::start() {
    if (auto* s = object().get_component<engine::AudioSource>()) audio_source = s->handle().as<engine::AudioSource>();
    apply();
}

// The saved volume is read again each frame, so a changed setting is heard without anything having
// to notify this component.
void AudioPause::update() { apply(); }

// With both flags the sound volume wins.
void AudioPause::apply() {
    auto* s = engine().get(audio_source);
    if (!s) return;
    if (is_music) s->volume = engine().prefs().get_float("Music");
    if (is_sound) s->volume = engine().prefs().get_float("Sound");
}

// ---- triggers and timers

void failme::on_trigger_enter(engine::Collider& other) {
    if (!other.object().get_component<kit::VehicleController>()) return;
    if (ingamegui* gui = ingamegui::get()) gui->failed_game();
}

void DestroyMe::on_enable() {
    if (is_dance) {
        for (auto h : others) engine().set_active(h, false);
        engine().set_active(helmet1, false);
        engine().set_active(helmet2, false);
        switch (GameManger::gun_no()) {
            case 1: for (auto h : others) engine().set_active(h, true); break;
            case 2: engine().set_active(helmet1, true); break;
            case 3: engine().set_active(helmet2, true); break;
            default: break;
        }
        // The win is called 0.2 seconds before the object goes: with Destroy_time at 5 it comes at
        // 4.8, while this component still exists to make the call.
        invoke("enable_win", Destroy_time - 0.2f);
    }
    engine().destroy(object_handle(), Destroy_time);
}

void DestroyMe::enable_win() {
    if (ingamegui* gui = ingamegui::get()) gui->win_game();
}

void autodisable::on_enable() { invoke("disable_me", wait_time); }

void autodisable::disable_me() {
    // The exit flag wins over is_ui. The exit spot is stored before control changes hands, and
    // this object is switched off only after both.
    if (is_exit_player) {
        if (gamestarter* g = gamestarter::get()) {
            g->exit_transform = object_handle();
            g->enable_thirdperson_control();
        }
    } else if (is_ui) {
        if (ingamegui* gui = ingamegui::get())
            if (auto* t = engine().get(gui->remaining_coins)) t->text = std::to_string(gui->total_giving_point);
    }
    object().set_active(false);
}

void TweenFragment::start() {
    initPos = object().world_position();
    time = 0.0f;
}

// The pace jitters each frame but averages real time; the fraction never passes 1.
void TweenFragment::update() {
    time += 2.0f * engine().time().delta_time * engine().random().value();
    const engine::SceneObject* target = engine().get(TargetPos);
    // Time has already advanced above, so a target that turns up late finds the object part of the
    // way along, not at its start.
    if (!target || LerpTime <= 0.0f) return;
    const float f = glm::clamp(time / LerpTime, 0.0f, 1.0f);
    object().set_world_position(glm::mix(initPos, target->world_position(), f));
}

void ActionButtons::update() {
    const auto a = kit::action_from_name(action);
    if (!a || !engine().service<kit::InputActions>().pressed(*a)) return;
    for (auto h : buttons)
        if (engine::Button* b = engine().get(h); b && b->takes_input()) {
            // One press clicks one button, the first in list order that takes input; going on
            // could also click a button that this click has just made available.
            b->click();
            return;
        }
}
