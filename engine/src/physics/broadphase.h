#pragma once
// Bullet's tree broadphase, able to take the colliders of a load in one batch.
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

namespace engine {

/// Bullet's hashed pair cache, with room for `pairs` overlapping pairs (a
/// power of two) from the start: its list and its hash tables grow only past
/// them. Grown in play, they would allocate in the frame a burst of crates
/// or a wreck's parts first crowd the street.
class RoomyPairCache final : public btHashedOverlappingPairCache {
public:
    explicit RoomyPairCache(int pairs);
};

/// Bullet's btDbvtBroadphase, with batches: between begin_batch() and
/// end_batch() new proxies are only noted, and end_batch() puts them in the
/// tree together. Added one at a time, a city listed street by street grows
/// the tree into a chain (each block lands beside the one before it), and
/// every insertion and every overlap test walks the whole chain: the first
/// frame after a load grew with the square of its colliders. A large batch is
/// built as a balanced tree of its own (median splits along the widest axis)
/// and joined to the tree under a new root; a small one goes in one by one as
/// Bullet would. Either way the batch's pairs are then found in the order of
/// creation, each proxy against the ones made before it, as Bullet finds them.
/// Nothing may query the broadphase during a batch (the world's structure
/// sync, which opens and closes it, runs no game code).
class BatchBroadphase final : public btDbvtBroadphase {
public:
    /// Over `pairs`, which outlives it (nullptr: a pair cache of its own, as Bullet makes it).
    explicit BatchBroadphase(btOverlappingPairCache* pairs = nullptr) : btDbvtBroadphase(pairs) {}
    /// From now on new proxies wait for end_batch(). False when a batch is
    /// open already: its opener closes it.
    bool begin_batch();
    /// Puts the waiting proxies in the tree and finds their pairs.
    void end_batch();

    btBroadphaseProxy* createProxy(const btVector3& aabb_min, const btVector3& aabb_max, int shape_type, void* user,
                                   int group, int mask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabb_min, const btVector3& aabb_max, btDispatcher* dispatcher) override;

    /// Batches of at least this many proxies are built as a tree of their own.
    static constexpr int kTreeBatch = 64;

private:
    // A leaf to place, with what its place is chosen by, packed for the sorts.
    struct Item {
        float centre[3];
        int id;  // the proxy's unique id: equal places go by age
        btDbvtNode* leaf;
    };
    // The balanced tree over items_[lo, hi).
    btDbvtNode* build(int lo, int hi);

    bool batching_ = false;
    std::vector<btDbvtProxy*> waiting_;   // in order of creation
    std::vector<Item> items_;             // build()'s working list, kept for its storage
    btAlignedObjectArray<const btDbvtNode*> stack_;  // the overlap walks' stack
};

}  // namespace engine
