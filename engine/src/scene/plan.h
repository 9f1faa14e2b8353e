#pragma once
// A scene or template file turned into objects that are not yet part of the
// world: built off the game thread, adopted by the Engine at activation.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/block_pool.h"
#include "engine/assets.h"
#include "engine/fields.h"
#include "engine/json_view.h"
#include "engine/object.h"
#include "engine/registry.h"
#include "scene/object_list.h"

namespace engine {

/// The most objects one scene file (or one template clone) may make, counting
/// every copy of every template it includes; a file that would make more is
/// refused before anything is built.
inline constexpr std::uint64_t kMaxObjectsPerLoad = 1'000'000;

/// Room for `more` elements beyond the size, the capacity at least doubled
/// when it grows (so that many small additions stay linear).
template <class T>
bool grow_for(std::vector<T>& v, std::size_t more) {
    const std::size_t need = v.size() + more;
    if (need <= v.capacity()) return false;
    v.reserve(std::max(need, 2 * v.capacity()));
    return true;
}

/// grow_for, and when the list grew its new room gets its pages at once
/// (detail::prefault) rather than a page fault per 4 KiB as it fills: a
/// scene's build fills these lists by the ten thousand in a fresh process.
template <class T>
void grow_mapped(std::vector<T>& v, std::size_t more) {
    if (grow_for(v, more)) detail::prefault(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

/// A list grown in blocks of a fixed count: growing never moves what it
/// holds. A city's scene makes tens of thousands of references, and a
/// doubling vector touched twice their memory (every page of it new in a
/// fresh process) and moved each one several times. The blocks are the
/// component pools' chunks, which the next load reuses.
template <class T>
class BlockList {
public:
    static constexpr std::size_t kBlock = detail::kChunkBytes / sizeof(T);
    static_assert(kBlock >= 16 && alignof(T) <= 16);

    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList() {
        for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
        for (T* b : blocks_) detail::give_chunk(b);
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == blocks_.size() * kBlock) blocks_.push_back(static_cast<T*>(detail::take_chunk()));
        T* at = blocks_[size_ / kBlock] + size_ % kBlock;
        ::new (static_cast<void*>(at)) T(std::forward<Args>(args)...);
        ++size_;
        return *at;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

    template <class List, class V>
    class Iter {
    public:
        Iter(List* list, std::size_t i) : list_(list), i_(i) {}
        V& operator*() const { return (*list_)[i_]; }
        Iter& operator++() { return ++i_, *this; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }

    private:
        List* list_;
        std::size_t i_;
    };
    Iter<BlockList, T> begin() { return {this, 0}; }
    Iter<BlockList, T> end() { return {this, size_}; }
    Iter<const BlockList, const T> begin() const { return {this, 0}; }
    Iter<const BlockList, const T> end() const { return {this, size_}; }

private:
    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

/// The objects of a file, checked and bound by entry index. A kept plan
/// stays as planned and each build copies it (template clones, restarts);
/// any other is built once, by moving its objects out. Only a copyable plan
/// (every component type can be copied, every reference has its place) can
/// be kept.
class ScenePlan {
public:
    struct Entry {
        std::unique_ptr<SceneObject> object;
        int parent = -1;  // index into entries; -1 for roots
        std::string path;
    };
    /// A reference read from the file: a city's scene plans tens of thousands
    /// of them, so what every one would repeat (its place in a copy of its
    /// component, its position inside the field) is shared (interned_place,
    /// interned_where), and a reference is a cache line and a half where a
    /// whole DeferredRef took three.
    struct Ref {
        std::string_view path;  // inside the document or the planner's kept paths, until resolved
        void* dest = nullptr;   // what it sets, in the planned component
        const RefPlace* place = nullptr;     // the same inside a copy of that component; null when it has none
        const std::string* where = nullptr;  // the position inside the field ("[2]") for messages; null for none
        RefBinder binder;
        int target = -1;  // entry index, once resolved
        // Where the reference is written; the message is only built for a faulty file.
        int owner = -1;
        int component = -1;  // the owner's component holding it, by position (its type names it)
        const FieldInfo* field = nullptr;
        std::string bind(SceneObject& to, bool apply) const { return binder(to, dest, apply); }
    };
    std::string file;
    std::vector<Entry> entries;  // hierarchy order, parents before children
    std::size_t components = 0;  // of all the entries' objects
    BlockList<Ref> refs;
    bool copyable = true;
    bool kept = false;   // copied by each build (copyable only)
    bool spent = false;  // built by moving its objects out
};

/// The one shared copy of a reference's place (of a position text): a
/// scene's references repeat a handful of them. They live as long as the
/// process, like the types they lie in; safe to call from any thread.
const RefPlace* interned_place(const RefPlace& place);
const std::string* interned_where(std::string_view where);

/// A copy of a planned object (not attached): name, tag, layer, flags,
/// transform and copies of its components. Only for objects of a copyable plan.
std::unique_ptr<SceneObject> copy_planned(const SceneObject& o);
/// What a planned object gives each copy of it (a fresh one, or a parked
/// clone taken again): its name, tag, layer, flags and transform.
void copy_planned_state(const SceneObject& from, SceneObject& to);

/// Turns a parsed scene or template file into a plan. Any fault (unknown type
/// or field, wrong type, dangling reference) refuses the whole file with one
/// message naming the file, the object path, the component and the field.
///
/// An object written {"template": "Name", ...} is a copy of
/// templates/Name.json; it may rename it, set its tag, layer, active flag and
/// transform, and override fields of its root's components:
///   "overrides": {"Loading": {"scen_index": 2}}
/// References inside the template stay inside the copy; overrides name
/// objects of the including file.
/// Parsed template files by name, each read once however many copies are made
/// of it, and the number of objects each makes. The engine keeps one for the
/// game thread (run-time clones, synchronous loads); files do not change while
/// the game runs.
struct TemplateCache {
    struct Document {
        std::string file;
        std::unique_ptr<JsonDocument> doc;  // null when the file did not load
        std::string refused;                // why the file may not be read (it lies outside the assets), if so
    };
    std::map<std::string, Document, std::less<>> docs;
    std::map<std::string, std::uint64_t, std::less<>> counts;
    /// Each template planned once; copies of a copyable one need no file.
    std::map<std::string, std::unique_ptr<ScenePlan>, std::less<>> plans;
};

/// How far a worker has got with planning a file, in whole steps of the
/// file's objects: step k of kSteps is done once k/kSteps of the objects
/// counted before planning are made. Written by the worker, waited on by the
/// game thread, which reports one step a frame (AsyncOperation::progress).
class PlanProgress {
public:
    static constexpr int kSteps = 9;
    /// Worker: `made` of the `total` objects the file makes are planned.
    void objects_made(std::uint64_t made, std::uint64_t total);
    /// Worker: planning is over; `complete` when it made a plan (every step done).
    void finish(bool complete);
    /// Game thread: blocks until `step` steps are done or planning is over;
    /// true when the step was reached (false: planning stopped before it, a faulty file).
    bool wait_for_step(int step);

private:
    int worker_step_ = 0;  // the worker's own copy, to lock only when a step is crossed
    std::mutex mutex_;
    std::condition_variable changed_;
    int steps_ = 0;
    bool over_ = false;
};

class ScenePlanner {
public:
    /// `cache`, when given, outlives the planner and is used on this thread only.
    /// Templates are read from the assets' "templates" folder.
    ScenePlanner(const Registry& registry, const std::vector<std::string>& layers, AssetRoot assets, TemplateCache* cache = nullptr)
        : registry_(registry), layers_(layers), assets_(std::move(assets)), cache_(cache ? cache : &own_cache_) {}

    /// `root` is the file's top value: {"objects": [...]}.
    std::unique_ptr<ScenePlan> compile(const std::string& file, const JsonView& root, std::string& error) const;
    /// Reads and plans a scene file, one root object at a time when it has
    /// the usual form (split_object_list), else parsed whole; the plan and the
    /// messages are those of compile on the whole file's parse. The text and
    /// the parser's buffers are gone when it returns.
    std::unique_ptr<ScenePlan> compile_file(const std::string& file, std::string& error) const;
    /// Reports the objects made to `progress` (which outlives the planner) as they are made.
    void report_to(PlanProgress* progress) { progress_ = progress; }
    /// The template's plan, planned on first use and kept in the cache; null
    /// with `error` set when the template is missing or faulty.
    /// `fresh` holds it when it cannot be kept (it is then built by moving from it).
    ScenePlan* template_plan(std::string_view name, std::string& error, std::unique_ptr<ScenePlan>& fresh) const;

private:
    bool compile_into(ScenePlan& plan, const JsonView& root, std::string& error, int depth) const;
    bool object(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const;
    bool instance(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const;
    std::string object_keys(SceneObject& o, const JsonView& j, bool is_instance) const;
    bool component_fields(ScenePlan& plan, int owner, int index, Component& comp, const TypeInfo& type, const JsonView& fields,
                          std::string& error) const;
    ScenePlan* planned_template(const std::string& name, const TemplateCache::Document& t, std::string& error, int depth,
                                      std::unique_ptr<ScenePlan>& fresh) const;
    // Plans every template the fields of component `index` of entry `owner` name
    // (FieldInfo::templates); false with `error` naming the field when one does not plan.
    bool named_templates(ScenePlan& plan, int owner, int index, std::string& error, int depth) const;
    // Objects `list` makes, template copies expanded (memoised per template).
    std::uint64_t count_objects(const JsonView& list, int depth) const;
    std::uint64_t count_object(const JsonView& object, int depth) const;
    std::unique_ptr<ScenePlan> compile_parts(const std::string& file, JsonDocument& doc, ObjectList& list, std::string& error) const;
    struct PartsRun;
    void plan_piece(PartsRun& run, TextPart part, int parent, int level) const;
    // A copy of a reference's path that outlives the part of the text it was
    // read from (paths are looked up once every part is planned).
    std::string_view keep_path(std::string_view path) const;
    std::uint64_t template_count(std::string_view name, int depth) const;
    // Registry lookup through the types this planner has met.
    const TypeInfo* find_type(std::string_view name) const;
    using TemplateDocument = TemplateCache::Document;
    const TemplateDocument* template_document(std::string_view name, std::string& why) const;

    const Registry& registry_;
    const std::vector<std::string>& layers_;
    AssetRoot assets_;
    // Templates being planned (a template whose field names itself is no fault).
    mutable std::vector<std::string> planning_;
    // Its own cache unless one was lent: a planner serves one load on one
    // thread (the game's or a worker's), so neither needs a lock.
    mutable TemplateCache own_cache_;
    TemplateCache* cache_;
    mutable std::vector<const TypeInfo*> recent_types_;
    mutable ReadContext read_context_;
    PlanProgress* progress_ = nullptr;
    mutable std::uint64_t objects_total_ = 0;
    mutable std::uint64_t objects_made_ = 0;
    // Paths kept by keep_path while a file is planned in parts: pool chunks, and
    // any path longer than one on its own.
    mutable bool in_parts_ = false;
    mutable std::vector<char*> path_chunks_;
    mutable std::size_t path_used_ = 0;
    mutable std::vector<std::unique_ptr<char[]>> long_paths_;

public:
    ~ScenePlanner();
    ScenePlanner(const ScenePlanner&) = delete;
    ScenePlanner& operator=(const ScenePlanner&) = delete;
};

}  // namespace engine
