/*
 * Loads each controller file by name and looks up the listed states and parameters by hash, so a
 * renamed or deleted one fails here with its file and name.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/animation_controller.h"

namespace casting {
namespace {

// Every shipped controller loads, and names the states and parameters the
// game code drives.
TEST(DataAssets, AnimationControllersLoadWithTheNamesTheGameUses) {
    // The directory and the path are joined as adjacent literals, so CASTING_DATA_DIR must expand
    // to a string literal.
    const std::string dir = CASTING_DATA_DIR "/animation/";
    struct Expect {
        const char* file;
        std::vector<const char*> states;
        std::vector<const char*> parameters;
    };
    const std::vector<Expect> expected = {
        {"hands.json",
         {"ANM_Bouncer_Hands_CheckClipboardWindow", "RejectAcceptClipboard"},
         {"Accept", "Deny"}},
        {"director.json", {}, {"Ready", "React", "Success"}},
        {"actor.json", {}, {"Emotion", "Leave"}},
        {"camera.json", {"CameraToGamePlay"}, {"GameStart"}},
        {"fade.json", {"FadeInAnim"}, {"Fade"}},
        {"fade_background.json", {}, {"Fade"}},
        {"tutorial.json", {}, {"SwipeLeft", "SwipeRight"}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.file);
        const auto load = engine::AnimationController::loadFile(dir + e.file);
        // Stops the whole test at the first file that fails to load, since load.value is
        // dereferenced below.
        ASSERT_TRUE(load) << load.error;
        for (const char* s : e.states) {
            // Index 0 is a valid hit; only a negative result means the name is absent.
            EXPECT_GE(load.value->findState(0, engine::nameHash(s)), 0) << s;
        }
        for (const char* p : e.parameters) {
            EXPECT_GE(load.value->findParameter(engine::nameHash(p)), 0) << p;
        }
    }
}

}  // namespace
}  // namespace casting
