/*
 * Checks the path helpers as pure text functions: joining, splitting, separator conversion, and
 * the tests for absolute, safe and ignored names. Most cases sit in tables of input and expected
 * output, so a new edge case is usually one more row.
 */
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <gtest/gtest.h>

TEST(PathNames, JoinPath)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"},    {"a", "", "a"},          {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},  {"", "", ""},      {"/", "/x", "/x"}, {"a//", "//b", "a///b"}, // only one separator is dropped
        {"", "/b/", "/b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << "'" << c.a << "' + '" << c.b << "'";
    EXPECT_EQ(JoinPathWithSeparator("a\\", "\\b", '\\'), "a\\b");
    EXPECT_EQ(JoinPathWithSeparator("a", "b", ':'), "a:b");
}

TEST(PathNames, ExtensionsAndComponents)
{
    // The extension starts at the last dot of the last component: the dot in "dir.x/file" does not
    // count, "file.tar.gz" loses just ".gz", and ".cfg" is extension throughout, leaving "dir/". A
    // trailing slash means an empty file name, with the directory being what stands before that
    // slash.
    struct Case
    {
        const char* path;
        const char* stripped;
        const char* fileName;
        const char* directory;
    } cases[] = {
        {"dir.x/file", "dir.x/file", "file", "dir.x"},
        {"dir/file.tar.gz", "dir/file.tar", "file.tar.gz", "dir"},
        {"dir/.cfg", "dir/", ".cfg", "dir"},
        {"file.txt", "file", "file.txt", ""},
        {"noext", "noext", "noext", ""},
        {"/abs/dir/", "/abs/dir/", "", "/abs/dir"},
        {"", "", "", ""},
        {"a.b/c.d", "a.b/c", "c.d", "a.b"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(StripPathExtension(c.path), c.stripped) << c.path;
        EXPECT_EQ(GetPathFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(GetPathDirectory(c.path), c.directory) << c.path;
    }
    EXPECT_EQ(AppendPathExtension("level0", "resourceImage"), "level0.resourceImage");
    EXPECT_EQ(AppendPathExtension("level0", ""), "level0");
}

TEST(PathNames, PlatformFormAndAbsolutePaths)
{
    std::string path = "a\\b\\\\c/d";
    ConvertBackslashes(path);
    EXPECT_EQ(path, "a/b//c/d");
    // Unlike ConvertBackslashes, this leaves a backslash alone on the platform the test runs on.
    EXPECT_EQ(NormalizePathForPlatform("x\\y"), "x\\y");
    EXPECT_TRUE(IsAbsolutePath("/"));
    EXPECT_TRUE(IsAbsolutePath("/data"));
    EXPECT_FALSE(IsAbsolutePath(""));
    EXPECT_FALSE(IsAbsolutePath("data/x"));
}

TEST(PathNames, SafeFileNamesCannotLeaveTheirFolder)
{
    for (const char* ok : {"level0", "a..b", "file.tmp", ".hidden", "x~"})
        EXPECT_TRUE(IsSafeFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs", "a\\..\\b", "dir/"})
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    // The explicit length keeps the embedded zero in the string; built from a plain C string it
    // would be just "a", an acceptable name.
    EXPECT_FALSE(IsSafeFileName(std::string("a\0b", 3)));
}

TEST(PathNames, IgnoredFileNames)
{
    // Both "CVS" and the ".tmp" ending match in either case, but the ending needs its dot: "atmp"
    // is kept.
    struct Case
    {
        const char* name;
        bool ignored;
    } cases[] = {
        {"CVS", true},   {"cvs", true},   {"cVs", true}, {"x~", true},      {"a.TMP", true},
        {".tmp", true},  {".git", true},  {"", true},    {"tmp", false},    {"a.tmpx", false},
        {"cvsx", false}, {"atmp", false}, {"~x", false}, {"level0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIgnoredFileName(c.name), c.ignored) << "'" << c.name << "'";
}
