#include "physics/broadphase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace engine {

RoomyPairCache::RoomyPairCache(int pairs) {
    // Still empty: the tables are made at the list's new size as Bullet's own
    // growth makes them (every bucket and every link empty), nothing to rehash.
    getOverlappingPairArray().reserve(pairs);
    m_hashTable.resize(pairs);
    m_next.resize(pairs);
    for (int i = 0; i < pairs; ++i) m_hashTable[i] = m_next[i] = BT_NULL_PAIR;
}
namespace {

// Bullet keeps each stage's proxies in a list linked through the proxies.
void list_append(btDbvtProxy* item, btDbvtProxy*& list) {
    item->links[0] = nullptr;
    item->links[1] = list;
    if (list) list->links[0] = item;
    list = item;
}

void list_remove(btDbvtProxy* item, btDbvtProxy*& list) {
    if (item->links[0]) item->links[0]->links[1] = item->links[1];
    else list = item->links[1];
    if (item->links[1]) item->links[1]->links[0] = item->links[0];
}

// A tree node made as Bullet makes its own (the tree frees them the same way).
btDbvtNode* new_node() { return new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode(); }

btDbvtProxy* proxy_of(const btDbvtNode* leaf) { return static_cast<btDbvtProxy*>(leaf->data); }

// A box centre's coordinate for sorting (one at infinity or worse sorts last).
float place(btScalar c) { return std::isnan(c) ? std::numeric_limits<float>::infinity() : static_cast<float>(c); }

// Finds the pairs of one new proxy as Bullet does when it makes it: with every
// proxy made before it (the batch's later ones find theirs with it in turn).
struct PairFinder final : btDbvt::ICollide {
    btDbvtBroadphase& bp;
    btDbvtProxy* proxy = nullptr;
    explicit PairFinder(btDbvtBroadphase& b) : bp(b) {}
    void Process(const btDbvtNode* n) override {
        btDbvtProxy* other = proxy_of(n);
        if (other == proxy || other->m_uniqueId > proxy->m_uniqueId) return;
        bp.m_paircache->addOverlappingPair(other, proxy);
        ++bp.m_newpairs;
    }
};

}  // namespace

bool BatchBroadphase::begin_batch() {
    if (batching_) return false;
    batching_ = true;
    return true;
}

btBroadphaseProxy* BatchBroadphase::createProxy(const btVector3& aabb_min, const btVector3& aabb_max, int shape_type, void* user,
                                                int group, int mask, btDispatcher* dispatcher) {
    if (!batching_) return btDbvtBroadphase::createProxy(aabb_min, aabb_max, shape_type, user, group, mask, dispatcher);
    // As Bullet makes a proxy, less its place in the tree and its pairs. Its
    // box is widened as each step widens it (by the contact threshold), so the
    // first step finds every leaf where it belongs and moves none.
    const btVector3 margin(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    auto* p = new (btAlignedAlloc(sizeof(btDbvtProxy), 16)) btDbvtProxy(aabb_min - margin, aabb_max + margin, user, group, mask);
    p->stage = m_stageCurrent;
    p->m_uniqueId = ++m_gid;
    p->leaf = nullptr;
    list_append(p, m_stageRoots[m_stageCurrent]);
    waiting_.push_back(p);
    return p;
}

void BatchBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    auto* p = static_cast<btDbvtProxy*>(proxy);
    if (p->leaf) {
        btDbvtBroadphase::destroyProxy(proxy, dispatcher);
        return;
    }
    // Still waiting: in no tree and in no pair yet.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), p));
    list_remove(p, m_stageRoots[p->stage]);
    btAlignedFree(p);
}

void BatchBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabb_min, const btVector3& aabb_max, btDispatcher* dispatcher) {
    auto* p = static_cast<btDbvtProxy*>(proxy);
    if (p->leaf) {
        btDbvtBroadphase::setAabb(proxy, aabb_min, aabb_max, dispatcher);
        return;
    }
    p->m_aabbMin = aabb_min;
    p->m_aabbMax = aabb_max;
}

btDbvtNode* BatchBroadphase::build(int lo, int hi) {
    if (hi - lo == 1) return items_[static_cast<std::size_t>(lo)].leaf;
    const auto first = items_.begin() + lo, last = items_.begin() + hi;
    float low[3], high[3];
    for (int a = 0; a < 3; ++a) low[a] = high[a] = first->centre[a];
    for (auto it = first; it != last; ++it)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], it->centre[a]);
            high[a] = std::max(high[a], it->centre[a]);
        }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
    // The median along the widest axis; equal places go by age, so the tree is the same every run.
    const int mid = lo + (hi - lo) / 2;
    std::nth_element(first, items_.begin() + mid, last, [axis](const Item& a, const Item& b) {
        return a.centre[axis] != b.centre[axis] ? a.centre[axis] < b.centre[axis] : a.id < b.id;
    });
    btDbvtNode* node = new_node();
    node->childs[0] = build(lo, mid);
    node->childs[1] = build(mid, hi);
    node->childs[0]->parent = node;
    node->childs[1]->parent = node;
    Merge(node->childs[0]->volume, node->childs[1]->volume, node->volume);
    return node;
}

void BatchBroadphase::end_batch() {
    batching_ = false;
    if (waiting_.empty()) return;
    btDbvt& tree = m_sets[DYNAMIC_SET];  // where Bullet puts every new proxy
    const int n = static_cast<int>(waiting_.size());
    PairFinder finder(*this);
    auto find_pairs = [&](btDbvtProxy* p) {
        finder.proxy = p;
        const btDbvtVolume volume = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
        m_sets[DYNAMIC_SET].collideTVNoStackAlloc(m_sets[DYNAMIC_SET].m_root, volume, stack_, finder);
        m_sets[FIXED_SET].collideTVNoStackAlloc(m_sets[FIXED_SET].m_root, volume, stack_, finder);
    };
    if (n < kTreeBatch) {
        for (btDbvtProxy* p : waiting_) {
            p->leaf = tree.insert(btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax), p);
            find_pairs(p);
        }
        waiting_.clear();
        return;
    }
    items_.clear();
    for (btDbvtProxy* p : waiting_) {
        btDbvtNode* leaf = new_node();
        leaf->volume = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
        leaf->parent = nullptr;
        leaf->data = p;
        leaf->childs[1] = nullptr;  // what makes it a leaf
        p->leaf = leaf;
        const btVector3 c = leaf->volume.Center();
        items_.push_back({{place(c.x()), place(c.y()), place(c.z())}, p->m_uniqueId, leaf});
    }
    btDbvtNode* batch = build(0, n);
    if (!tree.m_root) {
        tree.m_root = batch;
    } else {
        btDbvtNode* root = new_node();
        root->childs[0] = tree.m_root;
        root->childs[1] = batch;
        Merge(tree.m_root->volume, batch->volume, root->volume);
        tree.m_root->parent = root;
        batch->parent = root;
        tree.m_root = root;
    }
    tree.m_leaves += n;
    for (btDbvtProxy* p : waiting_) find_pairs(p);
    waiting_.clear();
}

}  // namespace engine
