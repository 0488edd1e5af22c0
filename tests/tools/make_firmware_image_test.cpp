// The generator as a real process: reproducible output and clean failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "firmware_image_format.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tools_test::run_child;

// Runs the generator with folder as its working folder, so relative output names land there. No
// variables are added to the child's environment.
tools_test::ChildResult make_image(const fs::path& folder, std::vector<std::string> arguments)
{
    return run_child({MAKE_FIRMWARE_IMAGE_PATH, std::move(arguments), folder, {}});
}

TEST(MakeFirmwareImage, WritesTheSameValidImageOnEveryRun)
{
    tools_test::TempFolder folder;

    // One relative and one absolute output path show that both forms yield the same bytes.
    ASSERT_EQ(make_image(folder.path(), {"first.fullrom", "5.05.214"}).exit_code, 0);
    ASSERT_EQ(make_image(folder.path(), {(folder.path() / "second.fullrom").string(), "5.05.214"}).exit_code, 0);

    const auto first = tools_test::read_bytes(folder.path() / "first.fullrom");
    EXPECT_EQ(first, tools_test::read_bytes(folder.path() / "second.fullrom"));
    EXPECT_EQ(firmware_image::validate_image(first).version, "5.05.214");
    // The tool's output must equal the in-process builder's, byte for byte.
    EXPECT_EQ(first, firmware_image::build_image("5.05.214"));
}

TEST(MakeFirmwareImage, FailsWithoutWritingAnImage)
{
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
    };
    // Exit 2 means a wrong argument count. Exit 1 means the right count, but with a rejected
    // version or an output path that cannot be written.
    const std::vector<Case> cases{
        {{}, 2},
        {{"out.fullrom"}, 2},
        {{"out.fullrom", "5.05.214", "extra"}, 2},
        {{"out.fullrom", "5.05 214"}, 1},
        {{"missing-folder/out.fullrom", "5.05.214"}, 1},
    };
    for (const auto& c : cases) {
        tools_test::TempFolder folder;
        const auto result = make_image(folder.path(), c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << testing::PrintToString(c.arguments);
        EXPECT_FALSE(result.standard_error.empty());
        // An empty folder afterwards shows that no partial or temporary file was left.
        EXPECT_TRUE(fs::is_empty(folder.path())) << testing::PrintToString(c.arguments);
    }
}

}  // namespace
