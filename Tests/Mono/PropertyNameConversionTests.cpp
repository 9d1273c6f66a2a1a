// Property names from script strings: whatever a thread remembers of a
// string object, the answer must stay the index of the string's UTF-8 text.

#include "Runtime/Export/PropertyNameConversion.h"
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class PropertyNameConversionTest : public testing::Test
{
protected:
    void SetUp() override { StartMonoRuntimeForTests(); }

    void TearDown() override
    {
        for (uint32_t handle : m_Handles)
            mono_gchandle_free(handle);
    }

    // Pinned for the test: neither collected nor moved while it runs.
    MonoString* NewString(const std::u16string& text)
    {
        MonoString* string = mono_string_new_utf16(
            mono_domain_get(), reinterpret_cast<const mono_unichar2*>(text.data()), int32_t(text.size()));
        m_Handles.push_back(mono_gchandle_new(reinterpret_cast<MonoObject*>(string), true));
        return string;
    }

private:
    std::vector<uint32_t> m_Handles;
};

int32_t IndexOf(const std::string& utf8)
{
    return FastPropertyName(utf8.c_str()).index;
}

TEST_F(PropertyNameConversionTest, TheRuntimeLaysStringsOutAsTheyAreReadInPlace)
{
    for (const std::u16string& text : {std::u16string(), std::u16string(u"_Color"), std::u16string(300, u'x')})
    {
        MonoString* string = NewString(text);
        EXPECT_EQ(mono_string_length(string), ManagedStringLength(string));
        EXPECT_EQ(mono_string_chars(string), ManagedStringChars(string));
    }
}

// Each name twice: the second call is answered from what the first left.
TEST_F(PropertyNameConversionTest, EveryNameGivesTheIndexOfItsUTF8TextAgain)
{
    const struct
    {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"_Color", "_Color"},
        {u"_MainTex", "_MainTex"},
        {u"_Tiny", "_Tiny"},
        {u"_ab", "_ab"},
        {u"_", "_"},
        {std::u16string(kRememberedNameLength, u'r'), std::string(kRememberedNameLength, 'r')},
        {std::u16string(kRememberedNameLength + 1, u'r'), std::string(kRememberedNameLength + 1, 'r')},
        {u"_Couleur\u00e9", "_Couleur\xc3\xa9"},
        // An unpaired surrogate has no UTF-8 text: the empty name.
        {u"_\xd800", ""},
    };
    for (const auto& entry : cases)
    {
        MonoString* string = NewString(entry.text);
        EXPECT_EQ(IndexOf(entry.utf8), ScriptingStringToPropertyName(string).index) << entry.utf8;
        EXPECT_EQ(IndexOf(entry.utf8), ScriptingStringToPropertyName(string).index) << entry.utf8 << " again";
    }
    EXPECT_EQ(IndexOf(""), ScriptingStringToPropertyName(nullptr).index);
}

// More strings than a thread remembers, so several share a place.
TEST_F(PropertyNameConversionTest, StringsSharingAPlaceEachKeepTheirOwnName)
{
    std::vector<MonoString*> strings;
    for (int i = 0; i < 100; ++i)
        strings.push_back(NewString(u"_Name" + std::u16string(size_t(i % 7), u'z') + char16_t(u'A' + i % 26) +
                                    char16_t(u'A' + i / 26)));
    for (int round = 0; round < 2; ++round)
        for (MonoString* string : strings)
        {
            char* utf8 = mono_string_to_utf8(string);
            EXPECT_EQ(IndexOf(utf8), ScriptingStringToPropertyName(string).index) << utf8;
            mono_free(utf8);
        }
}

// The memory of a collected string may hold another one later: the same
// object with other characters stands in for it.
TEST_F(PropertyNameConversionTest, TheSameObjectWithOtherCharactersIsTheOtherName)
{
    for (const char16_t* replacement : {u"_Gamma", u"_Alphb", u"_blpha", u"\u00e9Alpha"})
    {
        MonoString* string = NewString(u"_Alpha");
        EXPECT_EQ(IndexOf("_Alpha"), ScriptingStringToPropertyName(string).index);
        auto* chars = const_cast<mono_unichar2*>(ManagedStringChars(string));
        std::u16string(replacement).copy(reinterpret_cast<char16_t*>(chars), 6);
        char* utf8 = mono_string_to_utf8(string);
        EXPECT_EQ(IndexOf(utf8), ScriptingStringToPropertyName(string).index) << utf8;
        mono_free(utf8);
    }
}

// After the registry is freed a name is numbered anew: what a thread
// remembered from before must not answer.
TEST_F(PropertyNameConversionTest, ANameInternedAgainAfterACleanupGetsItsNewIndex)
{
    MonoString* string = NewString(u"_Generation");
    const int32_t before = ScriptingStringToPropertyName(string).index;
    EXPECT_EQ(IndexOf("_Generation"), before);
    FastPropertyName::Cleanup();
    const int32_t after = ScriptingStringToPropertyName(string).index;
    EXPECT_NE(before, after);
    EXPECT_EQ(IndexOf("_Generation"), after);
}
} // namespace
