/*
 * Checks which bytes a TextAsset keeps when its text isn't valid UTF-8, and that writing and
 * reading it back changes nothing. SetScript drops the malformed bytes, SetScriptKeepingPrintable
 * does so unless told to keep them, and SetScriptText stores them untouched.
 */
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

namespace
{
// The caller owns the result and must release it with Object::Destroy.
TextAsset* NewTextAsset()
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    return static_cast<TextAsset*>(
        Object::CreateByClassID(CLASS_TextAsset, 0, &GetDefaultAllocator(), kCreateObjectDefault));
}
} // namespace

TEST(TextAssetTest, InvalidUtf8LosesHighBytesUnlessKept)
{
    struct Case
    {
        std::string text;
        bool keep;
        std::string stored;
    };
    const std::string valid = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    // C3 needs a continuation byte but meets '(', and FF never occurs in UTF-8; 7F is valid ASCII,
    // yet is dropped too.
    const std::string invalid = "a\xC3(b\xFF~\x7F";
    const Case cases[] = {
        {valid, false, valid},         {invalid, false, "a(b~"},
        {invalid, true, invalid},      {"\xC0\xAF", false, ""}, // overlong '/'
        {"\xED\xA0\x80x", false, "x"}, // a surrogate
        {"\xE2\x82", false, ""}, // cut short
    };
    TextAsset* asset = NewTextAsset();
    for (const Case& c : cases)
    {
        // The asset is reused, so each call must replace the previous text; dropping bytes still
        // returns true.
        EXPECT_TRUE(asset->SetScriptKeepingPrintable(c.text, c.keep));
        EXPECT_EQ(asset->GetScript(), c.stored);
    }
    asset->SetScript(invalid);
    EXPECT_EQ(asset->GetScript(), "a(b~");
    EXPECT_EQ(asset->GetScriptClassName(), "");
    Object::Destroy(asset);
}

TEST(TextAssetTest, ReadsBackExactlyWhatWasStored)
{
    TextAsset* asset = NewTextAsset();
    asset->SetName("notes");
    const std::string invalid = "x\xFFy";
    asset->SetScriptText(invalid);
    asset->SetPathName("Assets/notes.txt");
    // Text lengths 5, 3 and 16 pad to 8, 4 and 16, giving 40 bytes.
    const std::vector<uint8_t> bytes = WriteObject(*asset);
    // Name, text and path, each padded to 4 bytes.
    EXPECT_EQ(bytes.size(), (4 + 8) + (4 + 4) + (4 + 16));

    TextAsset* copy = NewTextAsset();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(copy->GetScript(), invalid);
    EXPECT_EQ(copy->GetPathName(), "Assets/notes.txt");
    EXPECT_STREQ(copy->GetName(), "notes");
    Object::Destroy(asset);
    Object::Destroy(copy);
}
