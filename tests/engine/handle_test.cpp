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
