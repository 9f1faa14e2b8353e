#include "scene/plan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "engine/log.h"
#include "scene/json_access.h"

namespace engine {
namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Templates may include templates; this deep is surely a loop.
constexpr int kMaxTemplateDepth = 8;

std::string object_at(const ScenePlan& plan, int entry) { return "object " + in_quotes(plan.entries[entry].path); }

std::string component_at(const ScenePlan& plan, int entry, const TypeInfo& type) {
    return object_at(plan, entry) + ", component " + in_quotes(type.name());
}

// "object "A/B", component "T", field "f"[2]" for a reference's message.
std::string ref_at(const ScenePlan& plan, const ScenePlan::Ref& r) {
    const TypeInfo& type = *plan.entries[r.owner].object->components()[static_cast<std::size_t>(r.component)]->type();
    return component_at(plan, r.owner, type) + ", field " + in_quotes(r.field->name) + (r.where ? *r.where : std::string());
}

// Entry index by path, the first entry where two share one. Open addressing
// in one array: a scene has thousands of objects and every reference looks
// one up, so no node per object. Entries join in order, all at once or as
// the parts of a file are planned (the table doubling as it fills).
class PathTable {
public:
    explicit PathTable(std::size_t expected) { rehash(expected); }
    /// Every entry of the plan, in order.
    explicit PathTable(const ScenePlan& plan) : PathTable(plan.entries.size()) { add_from(plan, 0); }
    /// The plan's entries from `first` on.
    void add_from(const ScenePlan& plan, std::size_t first) {
        if (2 * (count_ + plan.entries.size() - first) > slots_.size()) {
            rehash(count_ + plan.entries.size() - first);
            for (std::size_t i = 0; i < first; ++i) place(plan, i);
        }
        for (std::size_t i = first; i < plan.entries.size(); ++i) place(plan, i);
    }
    /// The first entry whose path an earlier one has (two siblings of one name), or -1.
    int duplicate = -1;
    static std::size_t hash(std::string_view path) { return std::hash<std::string_view>{}(path); }
    /// Starts bringing in the slot find(…, h) reads first.
    void prefetch(std::size_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
    /// The entry at `path`, whose hash is h, or -1.
    int find(const ScenePlan& plan, std::string_view path, std::size_t h) const {
        for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
            const Slot& s = slots_[k];
            if (s.entry < 0) return -1;
            if (s.tag == tag_of(h) && plan.entries[s.entry].path == path) return s.entry;
        }
    }

private:
    // Eight bytes a slot, so that a city's table stays small in the cache:
    // the hash's high half tells most other paths apart without reading them.
    struct Slot {
        std::uint32_t tag = 0;
        int entry = -1;
    };
    static std::uint32_t tag_of(std::size_t h) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32); }
    // Empty, with room for n entries at half load; those placed again after.
    void rehash(std::size_t n) {
        std::size_t cap = 16;
        while (cap < n * 2) cap *= 2;
        mask_ = cap - 1;
        slots_.assign(cap, Slot{});
        count_ = 0;
        duplicate = -1;
    }
    void place(const ScenePlan& plan, std::size_t index) {
        const int i = static_cast<int>(index);
        const std::string& p = plan.entries[index].path;
        const std::size_t h = hash(p);
        for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
            Slot& s = slots_[k];
            if (s.entry < 0) {
                s = Slot{tag_of(h), i};
                ++count_;
                break;
            }
            if (s.tag == tag_of(h) && plan.entries[s.entry].path == p) {  // keep the first
                if (duplicate < 0) duplicate = i;
                break;
            }
        }
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Binds the references from `first` on whose targets are in the table. With
// `final`, every one must be: the first that is not, or does not fit, is
// the file's fault. Without, those are left for the final pass, which words
// the message (so that it is the one a single pass over all gives).
bool resolve_refs(ScenePlan& plan, const PathTable& by_path, std::size_t first, bool final, std::string& error) {
    // A city's table is larger than the cache: each lookup's slot is asked
    // for a few references ahead, so the reads overlap instead of waiting in turn.
    constexpr std::size_t kAhead = 8;
    std::size_t hashes[kAhead];
    const std::size_t n = plan.refs.size();
    for (std::size_t i = first; i < std::min(n, first + kAhead); ++i)
        by_path.prefetch(hashes[i % kAhead] = PathTable::hash(plan.refs[i].path));
    for (std::size_t i = first; i < n; ++i) {
        auto& r = plan.refs[i];
        const std::size_t h = hashes[i % kAhead];
        if (i + kAhead < n) by_path.prefetch(hashes[i % kAhead] = PathTable::hash(plan.refs[i + kAhead].path));
        if (r.target >= 0) continue;  // resolved before (inside an included template, or an earlier pass)
        const int target = by_path.find(plan, r.path, h);
        if (target < 0) {
            if (!final) continue;
            error = plan.file + ": " + ref_at(plan, r) + ": reference " + in_quotes(r.path) + " names no object; scene not loaded";
            return false;
        }
        std::string why = r.bind(*plan.entries[target].object, false);
        if (!why.empty()) {
            if (!final) continue;
            error = plan.file + ": " + ref_at(plan, r) + ": reference " + in_quotes(r.path) + " " + why + "; scene not loaded";
            return false;
        }
        r.target = target;
        r.path = {};  // the document goes; the target index stays
    }
    return true;
}

// References name objects by path inside the same file; two siblings of one
// name are the fault before any reference's.
bool resolve_all(ScenePlan& plan, const PathTable& by_path, std::string& error) {
    if (by_path.duplicate >= 0) {
        const SceneObject& o = *plan.entries[by_path.duplicate].object;
        error = plan.file + ": " + object_at(plan, by_path.duplicate) + ": two siblings named " + in_quotes(o.name()) +
                "; scene not loaded";
        return false;
    }
    return resolve_refs(plan, by_path, 0, true, error);
}

}  // namespace

void PlanProgress::objects_made(std::uint64_t made, std::uint64_t total) {
    const int step = total == 0 ? kSteps : static_cast<int>(std::min<std::uint64_t>(made, total) * kSteps / total);
    if (step <= worker_step_) return;
    worker_step_ = step;
    {
        std::lock_guard lock(mutex_);
        steps_ = step;
    }
    changed_.notify_all();
}

void PlanProgress::finish(bool complete) {
    {
        std::lock_guard lock(mutex_);
        if (complete) steps_ = kSteps;
        over_ = true;
    }
    changed_.notify_all();
}

bool PlanProgress::wait_for_step(int step) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return steps_ >= step || over_; });
    return steps_ >= step;
}

std::unique_ptr<ScenePlan> ScenePlanner::compile(const std::string& file, const JsonView& root, std::string& error) const {
    auto plan = std::make_unique<ScenePlan>();
    plan->file = file;
    // Counted before anything is made: a few small templates that include
    // each other can multiply into more objects than memory holds.
    if (root.kind() == JsonView::Kind::object)
        if (auto objects = root.member("objects"); objects && objects->kind() == JsonView::Kind::array) {
            const std::uint64_t n = count_objects(*objects, 0);
            objects_total_ = n;
            if (n > kMaxObjectsPerLoad) {
                error = file + ": would make " + std::to_string(n) + " objects with its templates, more than the limit of " +
                        std::to_string(kMaxObjectsPerLoad) + "; scene not loaded";
                return nullptr;
            }
        }
    // Every object is counted, so its entry has room from the start.
    plan->entries.reserve(static_cast<std::size_t>(objects_total_));
    if (!compile_into(*plan, root, error, 0)) return nullptr;
    return plan;
}

ScenePlanner::~ScenePlanner() {
    for (char* c : path_chunks_) detail::give_chunk(c);
}

std::string_view ScenePlanner::keep_path(std::string_view path) const {
    if (!in_parts_ || path.empty()) return path;
    if (path.size() > detail::kChunkBytes / 4) {
        long_paths_.push_back(std::make_unique_for_overwrite<char[]>(path.size()));
        std::memcpy(long_paths_.back().get(), path.data(), path.size());
        return {long_paths_.back().get(), path.size()};
    }
    if (path_chunks_.empty() || path_used_ + path.size() > detail::kChunkBytes) {
        path_chunks_.push_back(static_cast<char*>(detail::take_chunk()));
        path_used_ = 0;
    }
    char* at = path_chunks_.back() + path_used_;
    std::memcpy(at, path.data(), path.size());
    path_used_ += path.size();
    return {at, path.size()};
}

std::unique_ptr<ScenePlan> ScenePlanner::compile_file(const std::string& file, std::string& error) const {
    JsonDocument doc;
    auto whole = [&]() -> std::unique_ptr<ScenePlan> {
        if (!doc.parse_text(error)) {
            error = file + ": " + error + "; scene not loaded";
            return nullptr;
        }
        return compile(file, doc.root(), error);
    };
    if (!doc.load_text(assets_, file, error)) {
        error = file + ": " + error + "; scene not loaded";
        return nullptr;
    }
    ObjectList list(doc.text());
    if (!list.ok()) return whole();
    std::string why;
    auto plan = compile_parts(file, doc, list, why);
    // A part the parser refused: the whole text's parse words the fault (its line and column).
    if (!plan && why.empty()) return whole();
    error = std::move(why);
    return plan;
}

// What planning a file in parts carries from one part to the next.
struct ScenePlanner::PartsRun {
    PartsRun(ScenePlan& p, JsonDocument& d) : plan(p), doc(d) {}
    ScenePlan& plan;
    JsonDocument& doc;
    std::uint64_t counted = 0;  // objects of the parts so far, as count_objects counts
    std::string fault;          // the first faulty object's message
    bool unparsed = false;      // a part the parser refused
    bool first = true;
    std::unique_ptr<PathTable> by_path;
    std::string header;  // a split object's text, its children left out
};

namespace {
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 40;  // as count_objects saturates
// An object of this many bytes has its children planned as parts of their own
// (a district of a city's scene, itself a child of the city's root), to this depth.
constexpr std::size_t kSplitFrom = 64 * 1024;
constexpr int kMaxSplitLevel = 6;
}  // namespace

// Each part is parsed, counted and planned before the next; once the file is
// refused (too many objects, a faulty object), the rest is still parsed and
// counted, so that the message is the one the whole file's plan gives: a
// fault of the text before any other, then the count, then the first faulty
// object. An empty `error` with no plan: a part did not parse.
std::unique_ptr<ScenePlan> ScenePlanner::compile_parts(const std::string& file, JsonDocument& doc, ObjectList& list,
                                                       std::string& error) const {
    auto plan = std::make_unique<ScenePlan>();
    plan->file = file;
    in_parts_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{in_parts_};
    PartsRun run(*plan, doc);
    for (TextPart part; !run.unparsed && list.next(part);) plan_piece(run, part, -1, 0);
    if (run.unparsed || !list.ok()) {
        error.clear();
        return nullptr;
    }
    if (run.counted > kMaxObjectsPerLoad) {
        error = file + ": would make " + std::to_string(run.counted) + " objects with its templates, more than the limit of " +
                std::to_string(kMaxObjectsPerLoad) + "; scene not loaded";
        return nullptr;
    }
    if (!run.fault.empty()) {
        error = std::move(run.fault);
        return nullptr;
    }
    if (!run.by_path) run.by_path = std::make_unique<PathTable>(*plan);
    if (!resolve_all(*plan, *run.by_path, error)) return nullptr;
    return plan;
}

// One object of the file (a root, or a child of a split object at `level`)
// under `parent`: a large one is planned without its children, then each
// of them as a part of its own.
void ScenePlanner::plan_piece(PartsRun& run, TextPart part, int parent, int level) const {
    if (run.unparsed) return;
    const std::string_view text = run.doc.text();
    SplitObject split;
    const bool splits = level < kMaxSplitLevel && part.end - part.begin >= kSplitFrom && split_children(text, part, split);
    std::string_view bytes = text.substr(part.begin, part.end - part.begin);
    if (splits) {
        // The object's text with "children": [] (padded for the parser).
        std::string& h = run.header;
        h.assign(text, part.begin, split.list_begin - part.begin);
        h.append("[]");
        h.append(text, split.list_end, part.end - split.list_end);
        const std::size_t n = h.size();
        h.append(JsonDocument::kPadding, ' ');
        bytes = std::string_view(h.data(), n);
    }
    if (!run.doc.parse_part(bytes, level)) {
        run.unparsed = true;
        return;
    }
    const JsonView root = run.doc.root();
    ScenePlan& plan = run.plan;
    run.counted = std::min(kCountCap, run.counted + count_object(root, 0));
    const int index = static_cast<int>(plan.entries.size());
    if (run.fault.empty() && run.counted <= kMaxObjectsPerLoad) {
        // The objects still to come, guessed from the bytes still to read, for the progress steps.
        const double done = static_cast<double>(splits ? split.list_begin : part.end);
        const double rate = static_cast<double>(run.counted) / done;
        objects_total_ = run.counted + static_cast<std::uint64_t>(rate * (static_cast<double>(text.size()) - done));
        if (std::exchange(run.first, false))
            plan.entries.reserve(static_cast<std::size_t>(std::min(objects_total_ + objects_total_ / 8, kMaxObjectsPerLoad)));
        const std::size_t first_ref = plan.refs.size();
        if (object(plan, root, parent, run.fault, 0)) {
            // The part's references to objects planned so far are bound while
            // their objects are still in the cache; the rest wait for the end.
            if (!run.by_path) run.by_path = std::make_unique<PathTable>(static_cast<std::size_t>(objects_total_));
            run.by_path->add_from(plan, static_cast<std::size_t>(index));
            resolve_refs(plan, *run.by_path, first_ref, false, run.fault);
        } else if (run.fault.empty()) {
            run.fault = plan.file + ": scene not loaded";
        }
    }
    if (splits)
        for (const TextPart& child : split.children) plan_piece(run, child, index, level + 1);
}

std::uint64_t ScenePlanner::count_objects(const JsonView& list, int depth) const {
    // Saturates far above the limit; faulty entries count as one and are reported by the planner.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t n = 0;
    const simdjson::dom::array objects = json_access::element(list).get_array().value_unsafe();
    for (simdjson::dom::element o : objects) {
        n += count_object(json_access::view(o), depth);
        if (n > kCap) return kCap;
    }
    return n;
}

std::uint64_t ScenePlanner::count_object(const JsonView& object, int depth) const {
    simdjson::dom::object members;
    if (json_access::element(object).get_object().get(members) != simdjson::SUCCESS) return 1;
    std::string_view tname;
    if (members.at_key("template").get_string().get(tname) == simdjson::SUCCESS) return template_count(tname, depth + 1);
    simdjson::dom::element k;
    if (members.at_key("children").get(k) == simdjson::SUCCESS && k.is_array()) return 1 + count_objects(json_access::view(k), depth);
    return 1;
}

std::uint64_t ScenePlanner::template_count(std::string_view name, int depth) const {
    if (depth >= kMaxTemplateDepth || !asset_name_fault(name).empty()) return 1;
    if (auto it = cache_->counts.find(name); it != cache_->counts.end()) return it->second;
    std::string why;
    const TemplateDocument* t = template_document(name, why);
    std::uint64_t n = 1;
    if (t->doc) {
        auto objects = t->doc->root().member("objects");
        if (objects && objects->kind() == JsonView::Kind::array) n = std::max<std::uint64_t>(1, count_objects(*objects, depth));
    }
    cache_->counts.emplace(std::string(name), n);
    return n;
}

bool ScenePlanner::compile_into(ScenePlan& plan, const JsonView& root, std::string& error, int depth) const {
    auto objects = root.member("objects");
    if (!objects || objects->kind() != JsonView::Kind::array) {
        error = plan.file + ": top level: expected {\"objects\": [...]}; scene not loaded";
        return false;
    }
    const simdjson::dom::array list = json_access::element(*objects).get_array().value_unsafe();
    for (simdjson::dom::element o : list)
        if (!object(plan, json_access::view(o), -1, error, depth)) return false;
    return resolve_all(plan, PathTable(plan), error);
}

// The keys an object (or a template copy) may carry besides its components.
std::string ScenePlanner::object_keys(SceneObject& o, const JsonView& j, bool is_instance) const {
    std::string bad;
    const simdjson::dom::object members = json_access::element(j).get_object().value_unsafe();
    for (auto member : members) {
        // Named copies, not structured bindings: clang 14 (the fuzz build) cannot capture those.
        const std::string_view key = member.key;
        const simdjson::dom::element e = member.value;
        auto need = [&](const char* what, bool ok) {
            if (!ok) bad = "field " + in_quotes(key) + ": expected " + what + ", found " + json_access::view(e).brief();
            return ok;
        };
        if (key == "name") continue;
        if (is_instance ? (key == "template" || key == "overrides") : (key == "children" || key == "components")) continue;
        if (key == "tag") {
            std::string_view s;
            if (need("string", e.get_string().get(s) == simdjson::SUCCESS)) o.set_tag(std::string(s));
        } else if (key == "layer") {
            std::string_view s;
            if (e.get_string().get(s) == simdjson::SUCCESS) {
                int found = -1;
                for (std::size_t i = 0; i < layers_.size(); ++i)
                    if (layers_[i] == s) found = static_cast<int>(i);
                if (found < 0) bad = "field \"layer\": no layer named " + in_quotes(s);
                else o.set_layer(found);
            } else {
                // A number is an index into project.json's list, as a name would be.
                const JsonView n = json_access::view(e);
                const auto v = n.as_int();
                if (!need("layer name or number", v.has_value() || n.kind() == JsonView::Kind::integer)) {
                } else if (!v || *v < 0 || static_cast<std::uint64_t>(*v) >= layers_.size()) {
                    bad = "field \"layer\": no layer " + (v ? std::to_string(*v) : n.brief()) + " (project.json lists " + std::to_string(layers_.size()) +
                          " layers, 0 to " + std::to_string(layers_.size() - 1) + ")";
                } else {
                    o.set_layer(static_cast<int>(*v));
                }
            }
        } else if (key == "active" || key == "persistent") {
            bool b = false;
            if (need("bool", e.get_bool().get(b) == simdjson::SUCCESS)) {
                if (key == "active") o.active_self_ = b;
                else o.set_persistent(b);
            }
        } else if (key == "transform") {
            simdjson::dom::object t;
            if (!need("object", e.get_object().get(t) == simdjson::SUCCESS)) break;
            for (auto [tk, tv] : t) {
                glm::vec3 v{0.0f};
                if (tk != "position" && tk != "scale" && tk != "rotation") {
                    bad = "transform: unknown field " + in_quotes(tk);
                    break;
                }
                if (!json_access::numbers(tv, &v.x, 3)) {
                    // Not three numbers: the field reader words the message.
                    ReadContext ctx;
                    FieldTraits<glm::vec3>::read(json_access::view(tv), v, ctx);
                    bad = "transform field " + in_quotes(tk) + ctx.error;
                    break;
                }
                if (tk == "position") o.transform().set_position(v);
                else if (tk == "scale") o.transform().set_scale(v);
                else o.transform().set_euler_degrees(v);
            }
        } else {
            bad = "unknown field " + in_quotes(key);
        }
        if (!bad.empty()) break;
    }
    return bad;
}

bool ScenePlanner::component_fields(ScenePlan& plan, int owner, int index, Component& comp, const TypeInfo& type,
                                    const JsonView& fields, std::string& error) const {
    if (fields.kind() != JsonView::Kind::object) {
        error = plan.file + ": " + component_at(plan, owner, type) + ": \"fields\": expected object, found " + fields.brief() +
                "; scene not loaded";
        return false;
    }
    // One context for every field of the load: its buffers are kept between them.
    ReadContext& ctx = read_context_;
    ctx.reset();
    ctx.registry = &registry_;
    ctx.begin_component(&comp, type.size());
    const simdjson::dom::object members = json_access::element(fields).get_object().value_unsafe();
    for (auto [fname, e] : members) {
        const FieldInfo* f = type.field(fname);
        if (!f) {
            error = plan.file + ": " + component_at(plan, owner, type) + ": unknown field " + in_quotes(fname) + "; scene not loaded";
            return false;
        }
        ctx.error.clear();
        ctx.refs.clear();
        if (!f->read(comp, json_access::view(e), ctx)) {
            error = plan.file + ": " + component_at(plan, owner, type) + ", field " + in_quotes(fname) + ctx.error +
                    "; scene not loaded";
            return false;
        }
        for (auto& r : ctx.refs) {
            ScenePlan::Ref& out = plan.refs.emplace_back();
            out.path = keep_path(r.path);
            out.dest = r.dest;
            if (r.place.count == 0) plan.copyable = false;
            else out.place = interned_place(r.place);
            if (!r.where.empty()) out.where = interned_where(r.where);
            out.binder = std::move(r.binder);
            out.owner = owner;
            out.component = index;
            out.field = f;
        }
    }
    return true;
}

bool ScenePlanner::object(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const {
    namespace dom = simdjson::dom;
    // "Parent/" (empty for roots), for messages and the object's path.
    auto parent_path = [&]() -> std::string { return parent >= 0 ? plan.entries[parent].path + "/" : std::string(); };
    auto fail = [&](const std::string& where, const std::string& what) {
        error = plan.file + ": " + where + ": " + what + "; scene not loaded";
        return false;
    };
    if (j.kind() != JsonView::Kind::object) {
        const std::string pp = parent_path();
        return fail(pp.empty() ? "objects" : "object " + in_quotes(pp), "expected object, found " + j.brief());
    }
    // One walk finds the keys handled here (the first of each, as a lookup would).
    const dom::element* name_e = nullptr;
    const dom::element* comps_e = nullptr;
    const dom::element* kids_e = nullptr;
    dom::element name_v, comps_v, kids_v;
    const dom::object members = json_access::element(j).get_object().value_unsafe();
    for (auto [key, v] : members) {
        if (key == "name") { if (!name_e) name_v = v, name_e = &name_v; }
        else if (key == "components") { if (!comps_e) comps_v = v, comps_e = &comps_v; }
        else if (key == "children") { if (!kids_e) kids_v = v, kids_e = &kids_v; }
        else if (key == "template") return instance(plan, j, parent, error, depth);
    }

    std::string_view name = "GameObject";
    if (name_e && name_e->get_string().get(name) != simdjson::SUCCESS)
        return fail("object " + in_quotes(parent_path() + "?"),
                    "field \"name\": expected string, found " + json_access::view(*name_e).brief());
    auto obj = std::make_unique<SceneObject>(std::string(name));
    std::string path;
    if (parent >= 0) {
        const std::string& pp = plan.entries[parent].path;
        path.reserve(pp.size() + 1 + name.size());
        path.append(pp).append(1, '/');
    }
    path.append(name);
    if (std::string bad = object_keys(*obj, j, false); !bad.empty()) return fail("object " + in_quotes(path), bad);

    const int index = static_cast<int>(plan.entries.size());
    plan.entries.push_back(ScenePlan::Entry{std::move(obj), parent, std::move(path)});
    if (progress_) progress_->objects_made(++objects_made_, objects_total_);
    auto at = [&] { return object_at(plan, index); };

    if (comps_e) {
        dom::array comps;
        if (comps_e->get_array().get(comps) != simdjson::SUCCESS)
            return fail(at(), "field \"components\": expected array, found " + json_access::view(*comps_e).brief());
        std::size_t ci = 0;
        for (dom::element cj : comps) {
            dom::object co;
            std::string_view tn;
            if (cj.get_object().get(co) != simdjson::SUCCESS || co.at_key("type").get_string().get(tn) != simdjson::SUCCESS)
                return fail(at() + ", component " + std::to_string(ci), "field \"type\": expected a type name");
            ++ci;
            const TypeInfo* type = find_type(tn);
            if (!type) return fail(at(), "unknown component type " + in_quotes(tn));
            auto cat = [&] { return component_at(plan, index, *type); };
            std::unique_ptr<Component> comp = type->create();
            comp->type_ = type;
            if (!type->copyable()) plan.copyable = false;
            const int comp_index = static_cast<int>(plan.entries[index].object->components_.size());
            for (auto [key, v] : co) {
                if (key == "type") continue;
                if (key == "enabled") {
                    bool b = false;
                    if (v.get_bool().get(b) != simdjson::SUCCESS)
                        return fail(cat(), "field \"enabled\": expected bool, found " + json_access::view(v).brief());
                    comp->enabled_ = b;
                } else if (key == "fields") {
                    if (!component_fields(plan, index, comp_index, *comp, *type, json_access::view(v), error)) return false;
                } else {
                    return fail(cat(), "unknown key " + in_quotes(key) + " (fields go under \"fields\")");
                }
            }
            plan.entries[index].object->components_.push_back(std::move(comp));
            ++plan.components;
            if (type->names_templates() && !named_templates(plan, index, comp_index, error, depth)) return false;
        }
    }
    if (kids_e) {
        dom::array kids;
        if (kids_e->get_array().get(kids) != simdjson::SUCCESS)
            return fail(at(), "field \"children\": expected array, found " + json_access::view(*kids_e).brief());
        for (dom::element kid : kids)
            if (!object(plan, json_access::view(kid), index, error, depth)) return false;
    }
    return true;
}

const TypeInfo* ScenePlanner::find_type(std::string_view name) const {
    for (const TypeInfo* t : recent_types_)
        if (t->name() == name) return t;
    const TypeInfo* t = registry_.find(name);
    // A scene uses a handful of types again and again.
    if (t && recent_types_.size() < 16) recent_types_.push_back(t);
    return t;
}

const ScenePlanner::TemplateDocument* ScenePlanner::template_document(std::string_view name, std::string& why) const {
    if (auto it = cache_->docs.find(name); it != cache_->docs.end() && it->second.doc) return &it->second;
    TemplateDocument& t = cache_->docs[std::string(name)];
    const std::filesystem::path file = assets_.file("templates", name, ".json", t.refused);
    if (file.empty()) {
        t.file = (assets_.folder() / "templates" / (std::string(name) + ".json")).string();
        why = t.refused;
        return &t;
    }
    t.refused.clear();
    t.file = file.string();
    auto doc = std::make_unique<JsonDocument>();
    // A failure refuses the whole file, so only good documents are kept.
    if (doc->load(assets_, t.file, why)) t.doc = std::move(doc);
    return &t;
}

ScenePlan* ScenePlanner::planned_template(const std::string& name, const TemplateDocument& t, std::string& error, int depth,
                                          std::unique_ptr<ScenePlan>& fresh) const {
    auto it = cache_->plans.find(name);
    if (it != cache_->plans.end() && it->second) return it->second.get();
    auto sub = std::make_unique<ScenePlan>();
    sub->file = t.file;
    planning_.push_back(name);
    const bool planned = compile_into(*sub, t.doc->root(), error, depth);
    planning_.pop_back();
    if (!planned) return nullptr;
    if (!sub->copyable) {
        // Known from now on: later copies plan the file again without trying to keep it.
        cache_->plans.emplace(name, nullptr);
        fresh = std::move(sub);
        return fresh.get();
    }
    sub->kept = true;  // every copy, in a file or at run time, copies it
    return cache_->plans.insert_or_assign(name, std::move(sub)).first->second.get();
}

bool ScenePlanner::named_templates(ScenePlan& plan, int owner, int index, std::string& error, int depth) const {
    const Component& c = *plan.entries[owner].object->components_[static_cast<std::size_t>(index)];
    const TypeInfo& type = *c.type_;
    bool ok = true;
    for (const FieldInfo& f : type.fields()) {
        if (!ok) break;
        if (!f.templates) continue;
        f.templates(c, [&](const std::string& name, const std::string& where) {
            if (!ok) return;
            // Planned before (by this load or an earlier one), or being planned now.
            if (cache_->plans.count(name) || std::find(planning_.begin(), planning_.end(), name) != planning_.end()) return;
            auto fail = [&](const std::string& what) {
                static constexpr std::string_view kRefused = "; scene not loaded";
                error = plan.file + ": " + component_at(plan, owner, type) + ", field " + in_quotes(f.name) + where + ": " + what;
                if (error.size() < kRefused.size() || error.compare(error.size() - kRefused.size(), kRefused.size(), kRefused) != 0)
                    error += kRefused;
                ok = false;
            };
            if (depth + 1 >= kMaxTemplateDepth) return fail("template " + in_quotes(name) + ": templates name each other too deeply");
            std::string why;
            const TemplateDocument* t = template_document(name, why);
            if (!t->doc) {
                if (t->refused.empty() && !assets_.exists(t->file))
                    return fail(in_quotes(name) + " names no template (no " + t->file + ")");
                return fail("template " + in_quotes(name) + ": " + t->file + (t->refused.empty() ? ": " : " ") + why);
            }
            std::unique_ptr<ScenePlan> fresh;
            std::string sub;
            // Only checked here, not built: the load's count of objects made stays as it was.
            const std::uint64_t made = objects_made_;
            const ScenePlan* p = planned_template(name, *t, sub, depth + 1, fresh);
            objects_made_ = made;
            if (!p) return fail("template " + in_quotes(name) + ": " + sub);
        });
    }
    return ok;
}

ScenePlan* ScenePlanner::template_plan(std::string_view name, std::string& error, std::unique_ptr<ScenePlan>& fresh) const {
    std::string why;
    const TemplateDocument* t = template_document(name, why);
    if (!t->doc) {
        error = t->file + ": " + why;
        return nullptr;
    }
    return planned_template(std::string(name), *t, error, 0, fresh);
}

void copy_planned_state(const SceneObject& from, SceneObject& to) {
    to.name_ = from.name_;
    to.tag_ = from.tag_;
    to.layer_ = from.layer_;
    to.active_self_ = from.active_self_;
    to.persistent_ = from.persistent_;
    // Set through the accessors: the copy's transform gets versions of its own.
    to.transform_.set_position(from.transform_.position());
    to.transform_.set_rotation(from.transform_.rotation());
    to.transform_.set_scale(from.transform_.scale());
}

namespace {

bool same_place(const RefPlace& a, const RefPlace& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const auto &x = a.steps[static_cast<std::size_t>(i)], &y = b.steps[static_cast<std::size_t>(i)];
        if (x.offset != y.offset || x.index != y.index || x.element != y.element) return false;
    }
    return true;
}

struct PlaceKey {
    RefPlace place;
    bool operator==(const PlaceKey& o) const { return same_place(place, o.place); }
};

struct PlaceHash {
    std::size_t operator()(const PlaceKey& k) const {
        std::size_t h = static_cast<std::size_t>(k.place.count);
        for (int i = 0; i < k.place.count; ++i) {
            const auto& s = k.place.steps[static_cast<std::size_t>(i)];
            h = h * 1000003u ^ (static_cast<std::size_t>(s.offset) << 32 | s.index);
            h = h * 1000003u ^ std::hash<const void*>{}(reinterpret_cast<const void*>(s.element));
        }
        return h;
    }
};

// Both tables only grow, and their nodes never move: the pointers handed out
// stay good for the rest of the process (kept plans outlive their planner).
struct Interned {
    std::mutex mutex;
    std::unordered_map<PlaceKey, int, PlaceHash> places;
    std::unordered_map<std::string, int> wheres;
};

Interned& interned() {
    static Interned* t = new Interned;  // never destroyed: kept plans may be destroyed late
    return *t;
}

}  // namespace

// A component's references repeat those of the component before it in most
// files (every item's owner, its caption, its first neighbour): each thread
// remembers its last few answers and takes no lock for them.
template <class T, class Same, class Find>
const T* recent_or(Same same, Find find) {
    constexpr std::size_t kRecent = 8;
    thread_local const T* recent[kRecent] = {};
    thread_local std::size_t next = 0;
    for (const T* r : recent)
        if (r && same(*r)) return r;
    const T* found = find();
    recent[next++ % kRecent] = found;
    return found;
}

const RefPlace* interned_place(const RefPlace& place) {
    return recent_or<RefPlace>([&](const RefPlace& r) { return same_place(r, place); }, [&] {
        Interned& t = interned();
        std::lock_guard lock(t.mutex);
        return &t.places.try_emplace(PlaceKey{place}, 0).first->first.place;
    });
}

const std::string* interned_where(std::string_view where) {
    return recent_or<std::string>([&](const std::string& r) { return r == where; }, [&] {
        Interned& t = interned();
        std::lock_guard lock(t.mutex);
        return &t.wheres.try_emplace(std::string(where), 0).first->first;
    });
}

std::unique_ptr<SceneObject> copy_planned(const SceneObject& o) {
    auto c = std::make_unique<SceneObject>(o.name_);
    copy_planned_state(o, *c);
    c->components_.reserve(o.components_.size());
    for (const auto& comp : o.components_) c->components_.push_back(comp->type()->copy(*comp));
    return c;
}

bool ScenePlanner::instance(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const {
    const std::string parent_path = parent >= 0 ? plan.entries[parent].path + "/" : "";
    auto tname = j.member("template")->as_string();
    auto fail = [&](const std::string& where, const std::string& what) {
        error = plan.file + ": " + where + ": " + what + "; scene not loaded";
        return false;
    };
    if (!tname) return fail("object under " + in_quotes(parent_path), "field \"template\": expected a template name");
    if (depth >= kMaxTemplateDepth) return fail("template " + in_quotes(*tname), "templates include each other too deeply");
    if (const std::string why = asset_name_fault(*tname); !why.empty()) {
        auto n = j.member("name");
        const auto given = n ? n->as_string() : std::nullopt;
        return fail("object " + in_quotes(parent_path + std::string(given ? *given : "?")),
                    "field \"template\": " + in_quotes(*tname) + " " + why);
    }

    // The template is planned on its own, so its references stay inside the copy.
    std::string why;
    const TemplateDocument* t = template_document(*tname, why);
    if (!t->doc) {
        if (!t->refused.empty()) {
            auto n = j.member("name");
            const auto given = n ? n->as_string() : std::nullopt;
            return fail("object " + in_quotes(parent_path + std::string(given ? *given : *tname)),
                        "field \"template\": " + in_quotes(*tname) + ": " + t->file + " " + t->refused);
        }
        // A name too long for the system is no template either (the reader's check does not throw).
        if (!assets_.exists(t->file)) {
            auto n = j.member("name");
            const auto given = n ? n->as_string() : std::nullopt;
            return fail("object " + in_quotes(parent_path + std::string(given ? *given : *tname)),
                        "field \"template\": " + in_quotes(*tname) + " names no template (no " + t->file + ")");
        }
        return fail("template " + in_quotes(*tname), t->file + ": " + why);
    }
    // A copyable template is planned once and copied; any other is planned again for each copy.
    std::unique_ptr<ScenePlan> fresh;
    const std::uint64_t made_before = objects_made_;
    const ScenePlan* src = planned_template(std::string(*tname), *t, error, depth + 1, fresh);
    if (!src) return false;
    // Progress counts the copy's objects once, whether planned now or copied.
    objects_made_ = made_before + src->entries.size();
    if (progress_) progress_->objects_made(objects_made_, objects_total_);
    if (src->entries.empty() || std::count_if(src->entries.begin(), src->entries.end(), [](auto& e) { return e.parent < 0; }) != 1)
        return fail("template " + in_quotes(*tname), "a template holds exactly one root object");

    std::string name = src->entries[0].object->name();
    if (auto n = j.member("name")) {
        auto s = n->as_string();
        if (!s) return fail("template " + in_quotes(*tname), "field \"name\": expected string, found " + n->brief());
        name = std::string(*s);
    }
    const std::string path = parent_path + name;
    const std::string at = "object " + in_quotes(path);
    const std::size_t old_root = src->entries[0].path.size();

    const int offset = static_cast<int>(plan.entries.size());
    // Room for the copy, at least doubling: a scene of many copies grows
    // its lists as pushes do, not once per copy (which moved every entry so far).
    grow_for(plan.entries, src->entries.size());
    for (std::size_t i = 0; i < src->entries.size(); ++i) {
        const auto& e = src->entries[i];
        std::string moved;
        moved.reserve(path.size() + e.path.size() - old_root);
        moved.append(path).append(e.path, old_root);
        std::unique_ptr<SceneObject> o = fresh ? std::move(fresh->entries[i].object) : copy_planned(*e.object);
        plan.entries.push_back(ScenePlan::Entry{std::move(o), e.parent < 0 ? parent : e.parent + offset, std::move(moved)});
    }
    plan.components += src->components;
    for (std::size_t i = 0; i < src->refs.size(); ++i) {
        ScenePlan::Ref& out = fresh ? plan.refs.emplace_back(std::move(fresh->refs[i])) : plan.refs.emplace_back(src->refs[i]);
        out.target += offset;
        out.owner += offset;
        if (!fresh) out.dest = out.place->in(plan.entries[out.owner].object->components_[out.component].get());
    }
    if (fresh) plan.copyable = false;
    SceneObject& root = *plan.entries[offset].object;
    root.set_name(name);
    if (std::string bad = object_keys(root, j, true); !bad.empty()) return fail(at, bad);

    if (auto overrides = j.member("overrides")) {
        if (overrides->kind() != JsonView::Kind::object) return fail(at, "field \"overrides\": expected object, found " + overrides->brief());
        bool ok = true;
        overrides->for_each_member([&](std::string_view type_name, JsonView fields) {
            if (!ok) return;
            SceneObject& o = *plan.entries[offset].object;
            Component* target = nullptr;
            int index = 0;
            for (auto& c : o.components_) {
                if (c->type_ && c->type_->name() == type_name) { target = c.get(); break; }
                ++index;
            }
            if (!target) { ok = fail(at, "overrides: the template's root has no component " + in_quotes(type_name)); return; }
            ok = component_fields(plan, offset, index, *target, *target->type_, fields, error) &&
                 (!target->type_->names_templates() || named_templates(plan, offset, index, error, depth));
        });
        if (!ok) return false;
    }
    return true;
}

}  // namespace engine
