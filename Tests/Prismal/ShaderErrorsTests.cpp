// The error list of one shader text: one entry per line and message, ordered
// by line and then by message bytes, the first report's severity kept.
#include "External/prismal/Library/shadererrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Prismal::ShaderErrors;

namespace
{
struct Listed
{
    int line;
    std::string message;
    bool warning;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& entry, std::ostream* out)
{
    *out << entry.line << " \"" << entry.message << "\"" << (entry.warning ? " warning" : " error");
}

std::vector<Listed> ListedErrors(const ShaderErrors& errors)
{
    std::vector<Listed> listed;
    for (const ShaderErrors::Entry& entry : errors.GetEntries())
        listed.push_back(Listed{entry.line, entry.message, entry.warning});
    return listed;
}

TEST(ShaderErrors, OrderedByLineThenByMessageBytes)
{
    ShaderErrors errors;
    errors.AddError("b", 3, false);
    errors.AddError("z", -1, false);
    errors.AddError("a", 0, true);
    // Bytes compare unsigned: a byte above 0x7F sorts after every ASCII letter.
    errors.AddError("\xC3\xA9t\xC3\xA9", 3, false);
    errors.AddError("B", 3, false);
    errors.AddError("a", 3, false);
    EXPECT_EQ(ListedErrors(errors), (std::vector<Listed>{{-1, "z", false},
                                                         {0, "a", true},
                                                         {3, "B", false},
                                                         {3, "a", false},
                                                         {3, "b", false},
                                                         {3, "\xC3\xA9t\xC3\xA9", false}}));
}

TEST(ShaderErrors, ARepeatedEntryKeepsTheFirstFlag)
{
    ShaderErrors errors;
    errors.AddError("Empty program string", -1, true);
    errors.AddError("Empty program string", -1, false);
    // The same message at another line is another entry.
    errors.AddError("Empty program string", 4, false);
    EXPECT_EQ(ListedErrors(errors),
              (std::vector<Listed>{{-1, "Empty program string", true}, {4, "Empty program string", false}}));
    EXPECT_TRUE(errors.HasErrors());
}

TEST(ShaderErrors, OnlyErrorsCountAsErrors)
{
    ShaderErrors errors;
    EXPECT_FALSE(errors.HasErrors());
    errors.AddError("No subshaders can run on this graphics card", -1, true);
    errors.AddError("check me", 1, true);
    EXPECT_FALSE(errors.HasErrors());
    errors.AddError("Parse error: syntax error", 2, false);
    EXPECT_TRUE(errors.HasErrors());
    errors.Clear();
    EXPECT_TRUE(errors.GetEntries().empty());
    EXPECT_FALSE(errors.HasErrors());
}
} // namespace
