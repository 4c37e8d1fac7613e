#include "runner/soak.h"

#include <gtest/gtest.h>

#include "gameplay/levels.h"

namespace casting::app {
namespace {

constexpr int kLevels = 100;
constexpr int kWarmUp = 10;

void expectSameCounters(const SoakSample& a, const SoakSample& b) {
    EXPECT_EQ(a.counters.scenes, b.counters.scenes);
    EXPECT_EQ(a.counters.objects, b.counters.objects);
    EXPECT_EQ(a.counters.components, b.counters.components);
    EXPECT_EQ(a.counters.runningTasks, b.counters.runningTasks);
    EXPECT_EQ(a.counters.pendingCalls, b.counters.pendingCalls);
    EXPECT_EQ(a.textures, b.textures);
    EXPECT_EQ(a.materials, b.materials);
}

TEST(Soak, LongSessionHoldsItsCountersAndMemory) {
    const SoakReport r = runSoak({.seed = 7, .levels = kLevels, .checkpoints = {kWarmUp}});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.levelsPlayed, kLevels);
    // Both outcomes and the replays happened, so their paths were soaked too.
    EXPECT_GT(r.wins, 0);
    EXPECT_GT(r.fails, 0);
    EXPECT_GT(r.replays, 0);

    const SoakSample* early = r.sampleAt(kWarmUp);
    const SoakSample* late = r.sampleAt(kLevels);
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_GT(early->counters.objects, 0u);
    expectSameCounters(*early, *late);
// AddressSanitizer keeps freed blocks in quarantine rather than reusing them,
// so resident memory climbs there by design; its leak check at exit stands in
// for the bound.
#if !defined(__SANITIZE_ADDRESS__)
    ASSERT_GT(early->residentBytes, 0u);
    const auto grown =
        static_cast<long long>(late->residentBytes) - static_cast<long long>(early->residentBytes);
    EXPECT_LT(grown, 1024 * 1024) << "resident memory grew by " << grown << " bytes";
#endif
}

// The run is only as good as its catalogue: it must pass the loader, hold
// the largest level first (so the scene's pools are full after warm-up) and
// cover every kind of level.
TEST(Soak, CatalogueIsValidAndCoversEveryKindOfLevel) {
    const LevelsLoad load = parseLevels(soakCatalogueJson(30, 20, 7), "soak");
    ASSERT_TRUE(load) << load.error;
    const auto& list = load.value->levelList;
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0].actorNumber, 20);
    EXPECT_EQ(list[0].rulesClipboard.size(), 2u);
    bool tutorial = false, custom = false, plain = false, noRule = false;
    for (const Level& l : list) {
        EXPECT_LE(l.actorNumber, 20);
        EXPECT_LE(l.rulesClipboard.size(), list[0].rulesClipboard.size());
        tutorial |= l.isTutorial;
        custom |= l.usesCustomOrder && !l.isTutorial;
        plain |= !l.usesCustomOrder;
        noRule |= l.rulesClipboard.empty();
    }
    EXPECT_TRUE(tutorial && custom && plain && noRule);
}

}  // namespace
}  // namespace casting::app
