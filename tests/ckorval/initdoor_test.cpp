// The display files the preflight and --init-door know are the defaults the
// source tree ships, no more and no fewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "ckorval/initdoor.h"

TEST(DisplayFiles, TheListIsTheShippedDefaults) {
    std::set<std::string> listed, shipped;
    for (const char* const* n = kDisplayFiles; *n; ++n) listed.insert(*n);
    for (const auto& e : std::filesystem::directory_iterator(CKORVAL_SOURCE_DIR "/display"))
        if (e.path().extension() == ".msg") shipped.insert(e.path().filename().string());
    EXPECT_EQ(listed, shipped);
}
