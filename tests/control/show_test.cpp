// The show's description holds together: every object, background and title
// has its place, no two windows overlap, and every scene lies inside the
// show's length. An edit that breaks one of these would leave a scene
// unreachable or two layers fighting for one position.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/show.h"
#include "images/jpeg_stream.h"

namespace {

using namespace control;

TEST(Show, EighteenDistinctFilesInLoadOrder) {
    std::set<std::string> names(SHOW_FILES.begin(), SHOW_FILES.end());
    EXPECT_EQ(names.size(), SHOW_FILES.size());
    EXPECT_STREQ(SHOW_FILES.front(), MODULE_FILE);
    EXPECT_STREQ(SHOW_FILES[1], MESH_FILES[0].name);
    EXPECT_STREQ(SHOW_FILES[1 + MESH_FILES.size()], BACKGROUND_FILES[0]);
    EXPECT_STREQ(SHOW_FILES.back(), OVERLAY_FILES.back());
    for (const char* name : BACKGROUND_FILES) EXPECT_LT(std::string(name).size(), size_t{images::JPEG_NAME_SIZE});
}

TEST(Show, EveryObjectTurnsInOneWindowOfItsOwn) {
    for (int32_t object = 0; object <= STARFIELD_OBJECT; ++object) {
        int windows = 0;
        for (const ObjectWindow& w : OBJECT_WINDOWS) windows += w.object == object;
        EXPECT_EQ(windows, 1) << "object " << object;
    }
    for (size_t i = 0; i < OBJECT_WINDOWS.size(); ++i) {
        EXPECT_LE(OBJECT_WINDOWS[i].first, OBJECT_WINDOWS[i].last) << i;
        EXPECT_LT(OBJECT_WINDOWS[i].last, END_OFFSET) << i;
        if (i > 0) {
            EXPECT_GT(OBJECT_WINDOWS[i].first, OBJECT_WINDOWS[i - 1].last) << i;
        }
    }
    // The warp turns the starfield's scene.
    const ObjectWindow* stars = WindowOfObject(STARFIELD_OBJECT);
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->first, WARP_FIRST);
    EXPECT_EQ(stars->last, WARP_LAST);
}

TEST(Show, EveryTitleAndBackgroundHasItsPlace) {
    for (int32_t overlay = 0; overlay < OVERLAY_COUNT; ++overlay) {
        int windows = 0;
        for (const OverlayWindow& w : OVERLAY_WINDOWS) windows += w.overlay == overlay;
        EXPECT_EQ(windows, 1) << "overlay " << overlay;
    }
    EXPECT_TRUE(OVERLAY_WINDOWS.front().from_below);
    for (size_t i = 1; i < OVERLAY_WINDOWS.size(); ++i) {
        EXPECT_FALSE(OVERLAY_WINDOWS[i].from_below) << i;
        EXPECT_EQ(OVERLAY_WINDOWS[i].first, OVERLAY_WINDOWS[i - 1].last + 1) << i;
        EXPECT_LE(OVERLAY_WINDOWS[i].first, OVERLAY_WINDOWS[i].last) << i;
    }
    EXPECT_LT(OVERLAY_WINDOWS.back().last, END_OFFSET);

    // Backgrounds 1 to 7 switch in turn inside the show; 8 is the final picture.
    for (size_t i = 0; i < BACKGROUND_SWITCHES.size(); ++i) {
        EXPECT_EQ(BACKGROUND_SWITCHES[i].background, static_cast<int32_t>(i));
        EXPECT_LT(BACKGROUND_SWITCHES[i].offset, END_OFFSET);
        if (i > 0) {
            EXPECT_GT(BACKGROUND_SWITCHES[i].offset, BACKGROUND_SWITCHES[i - 1].offset);
        }
    }
    EXPECT_EQ(BACKGROUND_SWITCHES.size() + 1, static_cast<size_t>(BACKGROUND_COUNT));
    EXPECT_EQ(FINAL_BACKGROUND, BACKGROUND_COUNT - 1);
    EXPECT_LT(END_OFFSET, FINAL_OFFSET);
}

}  // namespace
