// The world's broadphase takes the colliders of a load in one batch: it must
// find every pair Bullet's own finds one proxy at a time, keep its tree
// shallow however the colliders are listed, and stay whole when proxies made
// in the batch leave before it closes or move.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "physics/broadphase.h"

namespace {

// One box: where it sits and its half size.
struct Box {
    btVector3 centre;
    btVector3 half;
};

// Pairs by the boxes' numbers (the proxies' user pointers), lower first.
using Pairs = std::set<std::pair<long, long>>;

Pairs pairs_of(btBroadphaseInterface& bp) {
    Pairs out;
    btBroadphasePairArray& a = bp.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < a.size(); ++i) {
        long x = reinterpret_cast<long>(a[i].m_pProxy0->m_clientObject), y = reinterpret_cast<long>(a[i].m_pProxy1->m_clientObject);
        out.insert({std::min(x, y), std::max(x, y)});
    }
    return out;
}

btBroadphaseProxy* add(btBroadphaseInterface& bp, const std::vector<Box>& boxes, long i, btDispatcher* d) {
    const Box& b = boxes[static_cast<std::size_t>(i)];
    return bp.createProxy(b.centre - b.half, b.centre + b.half, BOX_SHAPE_PROXYTYPE, reinterpret_cast<void*>(i), 1, -1, d);
}

// Every box the tree holds, by an overlap test over all space.
struct Everything : btBroadphaseAabbCallback {
    std::set<long> seen;
    bool process(const btBroadphaseProxy* p) override {
        seen.insert(reinterpret_cast<long>(p->m_clientObject));
        return true;
    }
};

// Bullet's broadphase beside ours, each proxy destroyed with them (a
// broadphase leaves that to its world).
struct Both {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase reference;
    engine::BatchBroadphase batched;
    static std::vector<btDbvtProxy*> proxies(btDbvtBroadphase& bp) {
        std::vector<btDbvtProxy*> out;
        for (btDbvtProxy* list : bp.m_stageRoots)
            for (btDbvtProxy* p = list; p; p = p->links[1]) out.push_back(p);
        return out;
    }
    ~Both() {
        for (btDbvtBroadphase* bp : {static_cast<btDbvtBroadphase*>(&reference), static_cast<btDbvtBroadphase*>(&batched)})
            for (btDbvtProxy* p : proxies(*bp)) bp->destroyProxy(p, &dispatcher);
    }
};

// Street by street: each block touches the next one in its row.
std::vector<Box> city(int n) {
    std::vector<Box> out;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int i = 0; i < n; ++i)
        out.push_back({btVector3(static_cast<float>(i % side) * 2.0f, 0, static_cast<float>(i / side) * 3.0f), btVector3(1.05f, 1, 1)});
    return out;
}
// All in one place (clones parked together).
std::vector<Box> heap(int n) { return std::vector<Box>(static_cast<std::size_t>(n), Box{btVector3(5, 0, 5), btVector3(0.5f, 0.5f, 0.5f)}); }
// A row along one axis, overlapping each neighbour.
std::vector<Box> row(int n) {
    std::vector<Box> out;
    for (int i = 0; i < n; ++i) out.push_back({btVector3(static_cast<float>(i) * 0.8f, 0, 0), btVector3(0.5f, 0.5f, 0.5f)});
    return out;
}

struct Case {
    const char* name;
    std::function<std::vector<Box>(int)> layout;
    int before;  // made one at a time before the batch
    int batch;   // made in the batch
};

class Batch : public ::testing::TestWithParam<Case> {};

TEST_P(Batch, FindsThePairsBulletFindsOneAtATimeAndHoldsEveryBox) {
    const Case& c = GetParam();
    const auto boxes = c.layout(c.before + c.batch);
    Both both;
    auto& [config, dispatcher, reference, batched] = both;
    for (long i = 0; i < c.before + c.batch; ++i) add(reference, boxes, i, &dispatcher);
    for (long i = 0; i < c.before; ++i) add(batched, boxes, i, &dispatcher);
    ASSERT_TRUE(batched.begin_batch());
    EXPECT_FALSE(batched.begin_batch()) << "a batch is open already";
    for (long i = c.before; i < c.before + c.batch; ++i) add(batched, boxes, i, &dispatcher);
    EXPECT_EQ(batched.m_sets[0].m_leaves, c.before) << "the batch waits";
    batched.end_batch();

    EXPECT_EQ(pairs_of(batched), pairs_of(reference));
    EXPECT_EQ(batched.m_sets[0].m_leaves, c.before + c.batch);
    Everything all;
    batched.aabbTest(btVector3(-1e6f, -1e6f, -1e6f), btVector3(1e6f, 1e6f, 1e6f), all);
    EXPECT_EQ(static_cast<int>(all.seen.size()), c.before + c.batch);
    // A batch of a tree of its own is balanced: its depth is its size's logarithm, whatever the layout.
    if (c.batch >= engine::BatchBroadphase::kTreeBatch) {
        EXPECT_LE(btDbvt::maxdepth(batched.m_sets[0].m_root), static_cast<int>(std::ceil(std::log2(c.before + c.batch))) + 2 + c.before);
    }

    // Bullet's step goes on from there: the same pairs after every box is moved a little.
    for (btDbvtBroadphase* bp : {static_cast<btDbvtBroadphase*>(&reference), static_cast<btDbvtBroadphase*>(&batched)}) {
        const std::vector<btDbvtProxy*> proxies = Both::proxies(*bp);
        ASSERT_EQ(static_cast<int>(proxies.size()), c.before + c.batch);
        for (btDbvtProxy* p : proxies) {
            const Box& b = boxes[static_cast<std::size_t>(reinterpret_cast<long>(p->m_clientObject))];
            bp->setAabb(p, b.centre - b.half * 1.01f, b.centre + b.half * 1.01f, &dispatcher);
        }
        bp->calculateOverlappingPairs(&dispatcher);
    }
    EXPECT_EQ(pairs_of(batched), pairs_of(reference));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Batch,
                         ::testing::Values(Case{"CityInOneBatch", city, 0, 2000}, Case{"CityAfterSome", city, 30, 1500},
                                           Case{"SmallBatchOneByOne", city, 20, 10}, Case{"AllInOnePlace", heap, 0, 300},
                                           Case{"ARow", row, 5, 800}),
                         [](const auto& info) { return std::string(info.param.name); });

// Proxies that leave or move before the batch closes: the rest still find their pairs.
TEST(BatchBroadphase, ProxiesThatLeaveOrMoveInTheBatchAreHandled) {
    const auto boxes = city(200);
    Both both;
    auto& [config, dispatcher, reference, batched] = both;
    ASSERT_TRUE(batched.begin_batch());
    std::vector<btBroadphaseProxy*> made;
    for (long i = 0; i < 200; ++i) made.push_back(add(batched, boxes, i, &dispatcher));
    // Every third box leaves again; box 1 moves onto box 100.
    for (long i = 0; i < 200; i += 3) batched.destroyProxy(made[static_cast<std::size_t>(i)], &dispatcher);
    const Box moved{boxes[100].centre, boxes[1].half};
    batched.setAabb(made[1], moved.centre - moved.half, moved.centre + moved.half, &dispatcher);
    batched.end_batch();

    auto expected_boxes = boxes;
    expected_boxes[1] = moved;
    for (long i = 0; i < 200; ++i)
        if (i % 3 != 0) add(reference, expected_boxes, i, &dispatcher);
    EXPECT_EQ(pairs_of(batched), pairs_of(reference));
    EXPECT_TRUE(pairs_of(batched).count({1, 100})) << "the moved box meets the one it was moved onto";
    EXPECT_EQ(batched.m_sets[0].m_leaves, 200 - 67);
    // Leaving after the batch, from the tree it was built into.
    for (long i = 1; i < 200; i += 3) batched.destroyProxy(made[static_cast<std::size_t>(i)], &dispatcher);
    EXPECT_EQ(batched.m_sets[0].m_leaves, 200 - 67 - 67);
    for (const auto& [a, b] : pairs_of(batched)) EXPECT_TRUE(a % 3 == 2 && b % 3 == 2) << a << "-" << b;
}

}  // namespace
