// Handles know the engine that made them.
#include <gtest/gtest.h>

#include "support/world.h"

namespace {

class Marker : public engine::Behaviour {};

// Kept the way game code keeps an instance: in a run-wide static.
engine::ObjectHandle g_kept_object;
engine::Handle<Marker> g_kept_marker;

TEST(Handles, AHandleFromAnEarlierEngineResolvesToNothingInALaterOne) {
    engine::Registry::global().behaviour<Marker>("Marker");
    {
        test::World first;
        auto& e = first.start(-1);
        g_kept_object = e.create_object("First");
        g_kept_marker = e.get(g_kept_object)->add_component<Marker>().handle().as<Marker>();
        ASSERT_TRUE(e.alive(g_kept_marker));
    }
    test::World second;
    auto& e = second.start(-1);
    auto h = e.create_object("Second");
    auto marker = e.get(h)->add_component<Marker>().handle().as<Marker>();
    // The later engine hands out the very slot and generation the static holds.
    ASSERT_EQ(h.slot, g_kept_object.slot);
    ASSERT_EQ(h.gen, g_kept_object.gen);
    ASSERT_EQ(marker.slot, g_kept_marker.slot);
    EXPECT_EQ(e.get(g_kept_object), nullptr);
    EXPECT_EQ(e.get(g_kept_marker), nullptr);
    EXPECT_FALSE(e.alive(g_kept_marker));
    EXPECT_NE(h, g_kept_object);
    EXPECT_TRUE(e.alive(marker));
}

TEST(Handles, TwoLiveEnginesNeverResolveEachOthersHandles) {
    test::World a, b;
    auto& ea = a.start(-1);
    auto& eb = b.start(-1);
    auto ha = ea.create_object("A");
    auto hb = eb.create_object("B");
    EXPECT_EQ(ea.get(hb), nullptr);
    EXPECT_EQ(eb.get(ha), nullptr);
    EXPECT_EQ(ea.get(ha)->name(), "A");
    EXPECT_EQ(eb.get(hb)->name(), "B");
}

}  // namespace

namespace {

// The object table both objects and components live in.
TEST(SlotTable, AFreedSlotIsTakenNextWithANewGenerationAndOldHandlesStopResolving) {
    engine::SlotTable<int*> table;
    int a = 1, b = 2, c = 3;
    const std::uint32_t sa = table.take(), sb = table.take();
    table.at(sa).item = &a;
    table.at(sb).item = &b;
    const std::uint32_t gen_a = table.at(sa).gen;
    EXPECT_EQ(sa, 1u);  // slot 0 is the empty handle
    EXPECT_EQ(table.release(sa), &a);
    EXPECT_EQ(table.find(sa, gen_a), nullptr);
    EXPECT_EQ(table.live(), 1u);
    const std::uint32_t sc = table.take();
    table.at(sc).item = &c;
    EXPECT_EQ(sc, sa);  // reused, not grown
    EXPECT_EQ(table.made(), 2u);
    ASSERT_NE(table.find(sc, gen_a + 1), nullptr);
    EXPECT_EQ(table.find(sc, gen_a + 1)->item, &c);
    EXPECT_EQ(table.find(sc, gen_a), nullptr);
    EXPECT_EQ(table.find(0, 1), nullptr);
    EXPECT_EQ(table.find(99, 1), nullptr);
}

TEST(SlotTable, ReservedRoomTakesAndReleasesWithoutMovingTheSlots) {
    engine::SlotTable<int*> table;
    table.reserve_live(64);
    const auto* first = &table.at(table.take());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint32_t> taken;
        for (int i = 0; i < 60; ++i) taken.push_back(table.take());
        for (auto s : taken) table.release(s);
    }
    EXPECT_EQ(&table.at(1), first);
    EXPECT_EQ(table.made(), 61u);
}

// The engine's objects and components share the table's rule: a destroyed
// object's slot comes back with the next object, its old handle dead.
TEST(Handles, ADestroyedObjectsSlotServesTheNextObjectUnderANewGeneration) {
    engine::Registry::global().behaviour<Marker>("Marker");
    test::World w;
    auto& e = w.start(-1);
    auto first = e.create_object("First");
    auto marker = e.get(first)->add_component<Marker>().handle().as<Marker>();
    e.destroy(first);
    w.step();
    auto second = e.create_object("Second");
    auto marker2 = e.get(second)->add_component<Marker>().handle().as<Marker>();
    EXPECT_EQ(second.slot, first.slot);
    EXPECT_NE(second.gen, first.gen);
    EXPECT_EQ(marker2.slot, marker.slot);
    EXPECT_EQ(e.get(first), nullptr);
    EXPECT_FALSE(e.alive(marker));
    EXPECT_TRUE(e.alive(marker2));
}

}  // namespace
