// The ad service at rest: Engine::frame of a scene whose ad service is
// initialized, has its full-screen ads loaded and a banner on screen, against
// the same scene in an engine that never saw an ad.
//
// Counters (one clock, the same number of frames through each):
//   frame_with_ads_ns     one frame with the idle ad service (and its sandbox hook)
//   frame_without_ads_ns  one frame of the same scene without it
//   ads_idle_ns           the difference: what the idle service costs a frame
//   x_without             frame_with_ads_ns / frame_without_ads_ns
#include <benchmark/benchmark.h>

#include <string>

#include "ads/ads.h"
#include "bench_support.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/sandbox.h"

namespace {

using bench::kDt;
using bench::seconds;

// A menu-sized scene: a canvas with a few dozen interface objects.
std::string scene(bool with_ads) {
    std::string objects;
    for (int i = 0; i < 40; ++i)
        objects += R"(, {"name": "Item)" + std::to_string(i) +
                   R"(", "components": [{"type": "RectTransform", "fields": {}}, {"type": "Image", "fields": {}}]})";
    std::string s = R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas", "fields": {}}], "children": [{"name": "Title"})" +
                    objects + "]}";
    if (with_ads) s += R"(, {"name": "Ads", "components": [{"type": "OrbwickAdsMediation", "fields": {}}]})";
    return s + "]}";
}

AdSequence game_plan() {
    AdSequence c;
    c.Init = NetworkType::InitializiationType::OnDemad;
    for (int i = 0; i < 2; ++i) {
        NetworkType::SceneSequence s;
        s.interstitial.sequence = {OrbwickAdsData::InterstitialAdType::Admob, OrbwickAdsData::InterstitialAdType::Corvid};
        s.interstitial.failOver = OrbwickAdsData::InterstitialAdType::Corvid;
        s.rewarded.sequence = {OrbwickAdsData::RewardedAdType::Admob, OrbwickAdsData::RewardedAdType::Corvid};
        s.rewarded.failOver = OrbwickAdsData::RewardedAdType::Corvid;
        s.banner.sequence = {OrbwickAdsData::BannerAdType::Admob};
        s.banner.failOver = OrbwickAdsData::BannerAdType::Corvid;
        s.nativeAd._enable = i == 0;
        s.iconAd._enable = i == 0;
        c.sequence.push_back(s);
    }
    return c;
}

engine::EngineConfig folder(const bench::TempDir& dir, bool with_ads) {
    dir.write("project.json", R"({"scenes": ["Main"], "layers": ["Default", "UI"]})");
    dir.write("scenes/Main.json", scene(with_ads));
    dir.write("ads_sandbox.json", R"({"default": {"fill": true, "latency_ms": 0}})");
    engine::EngineConfig c;
    c.assets = dir.path();
    return c;
}

void BM_FrameWithIdleAdService(benchmark::State& s) {
    engine::log::set_echo(false);
    engine::register_engine_types(engine::Registry::global());
    register_ads_types(engine::Registry::global());

    const bench::TempDir with_dir("ads"), without_dir("noads");
    engine::Engine without(folder(without_dir, false), engine::PrefsStore::in_memory());
    without.open_scene(0);
    without.frame(kDt);

    engine::Engine with(folder(with_dir, true), engine::PrefsStore::in_memory());
    AdSequence::instance() = std::make_unique<AdSequence>(game_plan());  // the configuration of with's run
    with.open_scene(0);
    OrbwickAdsMediation* service = OrbwickAdsMediation::Instance();
    if (!service) {
        s.SkipWithError("no ad service in the scene");
        return;
    }
    service->Initialize();
    service->LoadAds();
    service->ShowBanner(0);
    for (int i = 0; i < 10; ++i) with.frame(kDt);  // every load delivered, the banner up: the service is idle from here

    for (auto _ : s) with.frame(kDt);

    const auto n = s.iterations();
    const double t_with = seconds(n, [&] { with.frame(kDt); });
    const double t_without = seconds(n, [&] { without.frame(kDt); });
    const double per_frame = 1e9 / static_cast<double>(n);
    s.counters["frame_with_ads_ns"] = t_with * per_frame;
    s.counters["frame_without_ads_ns"] = t_without * per_frame;
    s.counters["ads_idle_ns"] = (t_with - t_without) * per_frame;
    s.counters["x_without"] = t_with / t_without;
}
BENCHMARK(BM_FrameWithIdleAdService)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
