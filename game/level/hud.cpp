/*
 * Draws the play screen's readouts from the state of the hero, his weapon and the minimap: health,
 * ammunition, hit marks, damage directions and map pieces. Each update looks its source up again
 * through a handle, so a source that has gone is skipped or shown as empty. Hit marks and damage
 * arcs have no event to listen to. They compare the source's running counts with the ones last
 * seen, which start takes as a baseline before the first update. Map pieces and arcs are existing
 * child objects that are switched on, moved and tinted, so the number of children limits how much
 * can be shown.
 */
#include "game/level/level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/audio.h"
#include "kit/character.h"
#include "kit/minimap.h"

void HeroHealth::start() {
    // Each edge image keeps its own share of the edge's strength.
    edge_alpha_.clear();
    if (const engine::SceneObject* edge = engine().get(low_edge)) {
        edge_alpha_.reserve(edge->children().size());
        for (auto h : edge->children()) {
            const engine::SceneObject* o = engine().get(h);
            const engine::Image* img = o ? o->get_component<engine::Image>() : nullptr;
            // A child without an image still gets an entry, because update pairs edge_alpha_ with
            // the children by index.
            edge_alpha_.push_back(img ? img->color.a : 0.0f);
        }
    }
}

void HeroHealth::update() {
    const engine::SceneObject* h = engine().get(hero);
    const auto* c = h ? h->get_component<kit::CharacterController>() : nullptr;
    if (!c) return;
    // A max_health of 0 or less reads as an empty bar instead of dividing by zero.
    const float fraction = c->max_health > 0.0f ? std::clamp(c->health / c->max_health, 0.0f, 1.0f) : 0.0f;
    if (engine::Image* fill = engine().get(bar)) fill->set_fill_amount(fraction);
    // Rounded up, so 0.2 health left shows 1 and the number reaches 0 only when no health is left.
    const int whole = static_cast<int>(std::ceil(std::max(c->health, 0.0f)));
    if (whole != shown_) {
        shown_ = whole;
        if (engine::Text* t = engine().get(number)) t->text = std::to_string(whole);
    }
    // The edge grows from nothing at low_health to full at 0, and pulses.
    clock_ += engine().time().delta_time;
    // low_health is a share of full health, not points. With low_health 0.3 and a fraction of
    // 0.15, low is 0.5 and the strength is 0.35 + 0.65 * 0.5 = 0.675. Just below the threshold the
    // strength already starts at about 0.35, so the edge is noticeable at once.
    const float low = low_health > 0.0f ? std::clamp(1.0f - fraction / low_health, 0.0f, 1.0f) : 0.0f;
    low_strength_ = low > 0.0f ? std::min(1.0f, 0.35f + 0.65f * low) : 0.0f;
    engine::SceneObject* edge = engine().get(low_edge);
    if (!edge) return;
    // A dead hero has no edge, although his strength value would be at its highest.
    const bool show = low_strength_ > 0.0f && !c->is_dead();
    if (edge->active_self() != show) edge->set_active(show);
    if (!show) return;
    // The sine swings the alpha between 0.6 and 1 times the strength, and the beat quickens from 4
    // to 10 radians a second as health runs out.
    const float pulse = low_strength_ * (0.8f + 0.2f * std::sin(clock_ * (4.0f + 6.0f * low)));
    const auto& kids = edge->children();
    for (std::size_t i = 0; i < kids.size() && i < edge_alpha_.size(); ++i)
        if (engine::SceneObject* o = engine().get(kids[i]))
            if (auto* img = o->get_component<engine::Image>()) img->color.a = edge_alpha_[i] * pulse;
}

// ---------------------------------------------------------------- ammunition

void AmmoView::update() {
    const engine::SceneObject* o = engine().get(shooter);
    const auto* s = o ? o->get_component<kit::ThirdPersonShooter>() : nullptr;
    const kit::Weapon* w = s ? s->weapon() : nullptr;
    // The weapon is compared by address, so the name is rewritten on a change of weapon and
    // cleared when there is none.
    if (w != shown_weapon_) {
        shown_weapon_ = w;
        if (engine::Text* t = engine().get(weapon)) t->text = w ? w->name : std::string();
    }
    // The figures change a few times a second at most: the text is written
    // only then, short enough to stay in the string's own storage.
    const int left = w && w->magazine > 0 ? std::max(s->rounds(), 0) : -1;
    const int magazine = w ? w->magazine : -1;
    // A weapon without a magazine, or no weapon at all, gives left = -1, which leaves the text
    // empty.
    if (left != shown_rounds_ || magazine != shown_magazine_) {
        shown_rounds_ = left;
        shown_magazine_ = magazine;
        if (engine::Text* t = engine().get(rounds)) {
            char buf[24];
            // snprintf returns the length it wanted, which can exceed the buffer, or a negative
            // number on failure. The clamp keeps the count between 0 and 23, the characters buf
            // can hold before its terminator.
            const int n = left < 0 ? 0 : std::snprintf(buf, sizeof buf, "%d / %d", left, magazine);
            t->text.assign(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
        }
    }
    const bool reloading = s && s->reloading();
    shown_progress_ = reloading ? s->reload_progress() : 0.0f;
    if (reloading != shown_reloading_) {
        shown_reloading_ = reloading;
        engine().set_active(reload, reloading);
    }
    if (engine::Image* fill = engine().get(bar)) fill->set_fill_amount(shown_progress_);
}

// ---------------------------------------------------------------- hit marker

const char* HitMarker::kind_name(Kind k) {
    switch (k) {
        case Kind::hit: return "hit";
        case Kind::kill: return "kill";
        case Kind::none: break;
    }
    return "none";
}

// Taking the present counts as seen keeps hits made before this start from flashing a mark in the
// first update.
void HitMarker::start() {
    if (const engine::SceneObject* o = engine().get(shooter))
        if (const auto* s = o->get_component<kit::Shooter>()) {
            hits_seen_ = s->hits();
            kills_seen_ = s->kills();
        }
    show(Kind::none);
}

// Sets the kind, its time left and both marks together, so at most one mark is up. Kind::none
// hides both and plays no sound.
void HitMarker::show(Kind k) {
    kind_ = k;
    left_ = k == Kind::kill ? kill_time : k == Kind::hit ? hit_time : 0.0f;
    if (engine::SceneObject* m = engine().get(hit_mark); m && m->active_self() != (k == Kind::hit)) m->set_active(k == Kind::hit);
    if (engine::SceneObject* m = engine().get(kill_mark); m && m->active_self() != (k == Kind::kill)) m->set_active(k == Kind::kill);
    const std::string* clip = k == Kind::kill ? &kill_sound : k == Kind::hit ? &hit_sound : nullptr;
    if (clip && !clip->empty())
        if (auto* a = object().get_component<engine::AudioSource>()) a->play_one_shot(*clip, 1.0f);
}

void HitMarker::update() {
    const engine::SceneObject* o = engine().get(shooter);
    const auto* s = o ? o->get_component<kit::Shooter>() : nullptr;
    if (s) {
        // A kill outranks the hits of the same frame; a new hit restarts the mark.
        if (s->kills() > kills_seen_) show(Kind::kill);
        else if (s->hits() > hits_seen_ && kind_ != Kind::kill) show(Kind::hit);
        // The counts are taken over even when no mark was shown for them. A hit landing while the
        // kill mark is up is therefore dropped, not shown late.
        hits_seen_ = s->hits();
        kills_seen_ = s->kills();
    }
    if (kind_ == Kind::none) return;
    left_ -= engine().time().delta_time;
    if (left_ <= 0.0f) show(Kind::none);
}

// ---------------------------------------------------------------- damage directions

float DamageIndicator::view_angle(const glm::mat4& view, glm::vec3 at, glm::vec3 from) {
    // Heights are dropped, so the angle is measured on the ground: 0 is straight ahead, 90 to the
    // right, -90 to the left and 180 behind.
    glm::vec3 d = from - at;
    d.y = 0.0f;
    // The columns of the camera's world matrix are its axes in the world: column 0 points right
    // and column 2 forward.
    glm::vec3 right(view[0]), forward(view[2]);
    right.y = forward.y = 0.0f;
    // A source at the hero's own spot, or a camera looking straight up or down, has no direction
    // on the ground. Normalizing such a zero vector would give NaN, so the angle is 0.
    if (glm::length(d) < 1e-4f || glm::length(forward) < 1e-4f) return 0.0f;
    return glm::degrees(std::atan2(glm::dot(d, glm::normalize(right)), glm::dot(d, glm::normalize(forward))));
}

void DamageIndicator::start() {
    count_ = 0;
    if (const engine::SceneObject* h = engine().get(hero))
        if (const auto* c = h->get_component<kit::CharacterController>()) hits_seen_ = c->hits_taken();
    draw();
}

void DamageIndicator::update() {
    const engine::SceneObject* h = engine().get(hero);
    const auto* c = h ? h->get_component<kit::CharacterController>() : nullptr;
    const float dt = engine().time().delta_time;
    // New entries go in at the front, so ages rise along the array and the expired ones are always
    // at its end.
    for (int i = 0; i < count_; ++i) shown_[i].age += dt;
    while (count_ > 0 && shown_[count_ - 1].age >= show_time) --count_;
    // Several hits within one frame make one entry, at the position of the last of them.
    if (c && c->hits_taken() != hits_seen_) {
        hits_seen_ = c->hits_taken();
        // Newest first; a hit from where one is already shown renews it.
        int same = -1;
        for (int i = 0; i < count_; ++i)
            if (glm::length(shown_[i].from - c->last_hit_from()) < 1.0f) same = i;
        // The entries before this slot move back by one and overwrite it. With three shown and a
        // match at 1, entry 0 moves to 1, entry 2 stays and the count remains 3. Without a match
        // on a full list, the oldest entry is lost.
        const int last = same >= 0 ? same : std::min(count_, kMostShown - 1);
        for (int i = last; i > 0; --i) shown_[i] = shown_[i - 1];
        shown_[0] = Shown{c->last_hit_from(), 0.0f, 0.0f};
        if (same < 0) count_ = std::min(count_ + 1, kMostShown);
    }
    // Angles are worked out again each frame from the stored positions, so the arcs keep pointing
    // at the source while the camera turns or the hero moves.
    const engine::SceneObject* cam = engine().get(engine().find_first_with_tag("MainCamera"));
    if (h && cam)
        for (int i = 0; i < count_; ++i) shown_[i].angle = view_angle(cam->world_matrix(), h->world_position(), shown_[i].from);
    draw();
}

// Arc k shows direction k, fading with its age.
void DamageIndicator::draw() {
    const auto& arcs = object().children();
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        engine::SceneObject* arc = engine().get(arcs[k]);
        if (!arc) continue;
        const bool on = static_cast<int>(k) < count_;
        if (arc->active_self() != on) arc->set_active(on);
        if (!on) continue;
        const Shown& s = shown_[k];
        const float a = glm::radians(s.angle);
        // Sine goes to x and cosine to y, so angle 0 lies at the top of the circle and 90 at its
        // right.
        if (auto* rt = arc->get_component<engine::RectTransform>()) rt->anchored_position = glm::vec2(std::sin(a), std::cos(a)) * radius;
        if (auto* img = arc->get_component<engine::Image>()) {
            img->rotation = s.angle;  // the picture points up: turned clockwise to the direction
            // The lower bound on show_time avoids a division by zero.
            img->color.a = 1.0f - std::clamp(s.age / std::max(show_time, 1e-3f), 0.0f, 1.0f);
        }
    }
}

namespace {

glm::vec4 area_colour(kit::MapArea a) {
    switch (a) {
        case kit::MapArea::Street: return {0.47f, 0.48f, 0.5f, 1.0f};
        case kit::MapArea::Water: return {0.16f, 0.36f, 0.62f, 1.0f};
        case kit::MapArea::Block: return {0.17f, 0.18f, 0.21f, 1.0f};
        case kit::MapArea::Park: return {0.22f, 0.48f, 0.24f, 1.0f};
        case kit::MapArea::Square: return {0.6f, 0.55f, 0.45f, 1.0f};
    }
    return glm::vec4(1.0f);
}

void show_piece(engine::SceneObject& piece, bool on) {
    if (piece.active_self() != on) piece.set_active(on);
}

}  // namespace

void MinimapView::update() {
    const engine::SceneObject* m = engine().get(map);
    const kit::Minimap* minimap = m ? m->get_component<kit::Minimap>() : nullptr;
    if (!minimap) return;
    draw_areas(*minimap);
    draw_dots(*minimap);
    draw_objective(*minimap);
}

void MinimapView::draw_objective(const kit::Minimap& minimap) {
    engine::SceneObject* dot = engine().get(objective_dot);
    if (!dot) return;
    const engine::SceneObject* o = engine().get(objective);
    const ObjectiveMarker* marker = o ? o->get_component<ObjectiveMarker>() : nullptr;
    const bool shown = marker && marker->kind() != ObjectiveKind::none;
    show_piece(*dot, shown);
    if (!shown) return;
    // The view runs from -1 to 1 on both axes. An objective beyond it is held at the border: (2,
    // 0.5) becomes (1, 0.5), which at size 200 is placed at (100, 50).
    const glm::vec2 at = glm::clamp(minimap.to_view(marker->target_position()), glm::vec2(-1.0f), glm::vec2(1.0f));
    if (auto* r = dot->get_component<engine::RectTransform>()) r->anchored_position = at * (size * 0.5f);
}

void MinimapView::draw_areas(const kit::Minimap& minimap) {
    const engine::SceneObject* parent = engine().get(areas);
    if (!parent) return;
    minimap.areas(areas_);
    const float half = size * 0.5f;
    std::size_t next = 0;
    for (auto h : parent->children()) {
        engine::SceneObject* piece = engine().get(h);
        if (!piece) continue;
        // Areas are dealt to the pieces in order. Pieces left over are hidden, and areas beyond
        // the last piece are not drawn.
        if (next >= areas_.size()) {
            show_piece(*piece, false);
            continue;
        }
        const kit::MinimapArea& a = areas_[next++];
        show_piece(*piece, true);
        if (auto* r = piece->get_component<engine::RectTransform>()) {
            // View units become panel units. At size 200, an area from (-1, -0.5) to (0, 0.5) is
            // centred at (-50, 0) and measures 100 by 100.
            r->anchored_position = (a.min + a.max) * 0.5f * half;
            r->size_delta = (a.max - a.min) * half;
        }
        if (auto* img = piece->get_component<engine::Image>()) img->color = area_colour(a.kind);
    }
}

void MinimapView::draw_dots(const kit::Minimap& minimap) {
    const engine::SceneObject* parent = engine().get(dots);
    if (!parent) return;
    minimap.markers(markers_);
    const auto& markers = markers_;
    // This is the next marker to look at, not a count of dots. With markers inside, outside,
    // inside and three dots, the first two dots take markers 0 and 2 and the third is hidden.
    std::size_t shown = 0;
    for (auto h : parent->children()) {
        engine::SceneObject* dot = engine().get(h);
        if (!dot) continue;
        while (shown < markers.size() && !markers[shown].inside) ++shown;
        if (shown >= markers.size()) {
            show_piece(*dot, false);
            continue;
        }
        const kit::MinimapMarker& k = markers[shown++];
        show_piece(*dot, true);
        if (auto* r = dot->get_component<engine::RectTransform>()) r->anchored_position = k.position * (size * 0.5f);
        // A dot may stand for a different marker each frame, so its colour is set again along with
        // its position.
        if (auto* img = dot->get_component<engine::Image>()) {
            switch (k.kind) {
                case kit::MarkerKind::Player: img->color = {0.2f, 0.9f, 1.0f, 1.0f}; break;
                case kit::MarkerKind::Enemy: img->color = {1.0f, 0.2f, 0.15f, 1.0f}; break;
                case kit::MarkerKind::Vehicle: img->color = {1.0f, 0.85f, 0.2f, 1.0f}; break;
                case kit::MarkerKind::Other: img->color = {0.8f, 0.8f, 0.8f, 1.0f}; break;
            }
        }
    }
}
