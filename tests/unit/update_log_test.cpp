/*
 * Checks the two update-log parsers against tables of inputs. version_token takes the first word
 * separated by white space and deletes every occurrence of Ver in it, and reports_success looks
 * for a fixed result line anywhere in the text. A null token in the table means the log has no
 * word at all, which differs from an empty word.
 */
#include <gtest/gtest.h>

#include "update_log.h"

using update_log::reports_success;
using update_log::version_token;

// The single pass shows in two cases. In VVerer the inner Ver goes and the Ver left behind is not
// scanned again. In VerVer1.2 both occurrences are separate, so both go.
TEST(UpdateLog, VersionTokenIsFirstWordWithEveryVerRemovedInOnePass)
{
    struct Case {
        const char* log;
        const char* token;  // nullptr: no token
    };
    const Case cases[] = {
        {"Ver5.05.214\nVMM5210 found\n", "5.05.214"},
        {"0.00.000", "0.00.000"},
        {"Ver0.00.000\n", "0.00.000"},
        {"Ver", ""},  // empty, which is not the marker
        {"VVerer", "Ver"},
        {"VerVer1.2", "1.2"},
        {"ver5.05.214", "ver5.05.214"},  // case-sensitive
        {"Error Ver5.05.214", "Error"},
        {"5.05.214 Ver\nVer6", "5.05.214"},
        {"  \t\r\n Ver5.04.100 rest", "5.04.100"},
        {"", nullptr},
        {" \n\t \r\n", nullptr},
    };
    for (const Case& c : cases) {
        const auto token = version_token(c.log);
        if (c.token == nullptr) {
            EXPECT_FALSE(token) << '"' << c.log << '"';
        } else {
            ASSERT_TRUE(token) << '"' << c.log << '"';
            EXPECT_EQ(*token, c.token) << '"' << c.log << '"';
        }
    }
}

TEST(UpdateLog, UnicodeWhiteSpaceSeparatesWords)
{
    // The leading and trailing characters must act as separators, so the word found is only the
    // one between them, with Ver deleted.
    EXPECT_EQ(*version_token(wxString::FromUTF8("\xE3\x80\x80Ver5.05.214\xC2\xA0more")), "5.05.214");
}

// The match is on the exact text Update result: 0 anywhere in the log. Trailing characters such as
// the 1 in 01 still match, but a lowercase u, a missing space or another digit do not.
TEST(UpdateLog, SuccessMarkerAnywhereCaseSensitiveAndAsPlainText)
{
    struct Case {
        const char* log;
        bool success;
    };
    const Case cases[] = {
        {"Update result: 0\n", true}, {"Flashing...\ndone\nUpdate result: 0", true},
        {"Update result: 01", true},  {"xxUpdate result: 0xx", true},
        {"update result: 0", false},  {"Update result:0", false},
        {"Update result: 3", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reports_success(c.log), c.success) << '"' << c.log << '"';
}
