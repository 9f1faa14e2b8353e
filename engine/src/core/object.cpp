#include "engine/object.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace engine {

void Transform::set_euler_degrees(glm::vec3 deg) {
    const glm::vec3 r = glm::radians(deg);
    rotation = glm::quat(r);
}

glm::vec3 Transform::euler_degrees() const { return glm::degrees(glm::eulerAngles(rotation)); }

glm::mat4 Transform::local_matrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m *= glm::mat4_cast(rotation);
    return glm::scale(m, scale);
}

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

void SceneObject::set_active(bool on) {
    if (active_self_ == on) return;
    active_self_ = on;
    if (engine_) engine_->propagate_active(*this);
}

glm::mat4 SceneObject::world_matrix() const {
    glm::mat4 m = transform_.local_matrix();
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    while (p) {
        m = p->transform_.local_matrix() * m;
        p = p->engine_->get(p->parent_);
    }
    return m;
}

glm::vec3 SceneObject::world_position() const { return glm::vec3(world_matrix()[3]); }

glm::quat SceneObject::world_rotation() const {
    glm::quat q = transform_.rotation;
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    while (p) {
        q = p->transform_.rotation * q;
        p = p->engine_->get(p->parent_);
    }
    return q;
}

void SceneObject::set_world_position(glm::vec3 pos) {
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    transform_.position = p ? glm::vec3(glm::inverse(p->world_matrix()) * glm::vec4(pos, 1.0f)) : pos;
}

void SceneObject::set_world_rotation(glm::quat q) {
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    transform_.rotation = p ? glm::inverse(p->world_rotation()) * q : q;
}

std::string SceneObject::path() const {
    std::string p = name_;
    const SceneObject* o = engine_ ? engine_->get(parent_) : nullptr;
    while (o) {
        p = o->name_ + "/" + p;
        o = o->engine_->get(o->parent_);
    }
    return p;
}

ObjectHandle SceneObject::child(std::string_view name) const {
    if (!engine_) return {};
    for (auto h : children_)
        if (auto* c = engine_->get(h); c && c->name_ == name) return h;
    return {};
}

Component& SceneObject::add_component_ptr(std::unique_ptr<Component> c) {
    Component& ref = *c;
    if (!ref.type_) ref.type_ = Registry::global().find(std::type_index(typeid(ref)));
    components_.push_back(std::move(c));
    if (engine_) engine_->attach(*this, ref);
    return ref;
}

Component::~Component() = default;

ObjectHandle Component::object_handle() const { return object_ ? object_->handle() : ObjectHandle{}; }

const std::string& Component::type_name() const {
    static const std::string unknown = "?";
    return type_ ? type_->name() : unknown;
}

void Component::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (engine_ && awoken_) engine_->refresh_live(*this);
}

}  // namespace engine
