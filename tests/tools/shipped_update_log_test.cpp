// The update.log shipped in the package must read as "no dock found" to the
// updater until the tool overwrites it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/file_bytes.h"

namespace {

TEST(ShippedUpdateLog, IsShortAndReadsAsNoDock)
{
    const std::string text = tools_test::read_text(SHIPPED_UPDATE_LOG_PATH);

    EXPECT_LT(text.size(), 80u);
    std::string first_word;
    std::istringstream(text) >> first_word;
    EXPECT_EQ(first_word, "Ver0.00.000");
    EXPECT_EQ(text.find("Update result: 0"), std::string::npos);
}

}  // namespace
