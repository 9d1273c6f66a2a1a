// The font's serialized form: the fields and flags of its type tree, a round
// trip that keeps the kerning pairs as stored, the size stored as a float,
// and a dynamic font's character records left out.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Fonts in these tests come from Object::CreateByClassID, so their unique_ptr releases them
// through Object::Destroy instead of a plain delete.
struct ObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
using FontPtr = std::unique_ptr<Font, ObjectDeleter>;

// There is no TearDown: each test owns its fonts through FontPtr, which destroys them when the
// test body ends, including when an ASSERT returns early.
class FontTransfer : public testing::Test
{
protected:
    // The same registry as the program's other fixture.
    void SetUp() override { InitializePersistentManagerTestClasses(&RegisterEngineModules); }

    static FontPtr MakeFont()
    {
        // The static_cast is unchecked and holds only because the class ID asked for is
        // CLASS_Font.
        return FontPtr(static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault)));
    }

    // The stream offset of a 4-byte field: the aligned word where the streams of
    // two fonts that differ only in that field differ first.
    template <class Change>
    static size_t OffsetOf(Change change)
    {
        // Both fonts start out alike, so the only difference is what change does. It must set a
        // value other than the default, and it must not alter the stream's length.
        FontPtr a = MakeFont(), b = MakeFont();
        change(*b);
        const std::vector<uint8_t> first = WriteObject(*a), second = WriteObject(*b);
        // Equal lengths show that the change was made in place; a field that grew would shift
        // everything after it and make the offset meaningless.
        EXPECT_EQ(first.size(), second.size());
        // The first differing byte need not be the field's first. 7.0f is stored little-endian as
        // 00 00 E0 40, so against a zero field at offset 100 the streams first differ at 102, and
        // clearing the low two bits gives 100.
        for (size_t i = 0; i < first.size() && i < second.size(); ++i)
            if (first[i] != second[i])
                return i & ~size_t(3);
        // ADD_FAILURE does not leave the function, so a value is still returned; the calling test
        // goes on with offset 0 but is already marked as failed.
        ADD_FAILURE() << "the streams do not differ";
        return 0;
    }
};

TEST_F(FontTransfer, TypeTreeListsTheFieldsInOrderWithTheirVersionsAndFlags)
{
    FontPtr font = MakeFont();
    TypeTree tree;
    GenerateTypeTreeForObject(*font, &tree);
    EXPECT_EQ(tree.m_Type, "Font");
    EXPECT_EQ(tree.m_Version, 3);

    struct Field
    {
        const char* name;
        const char* type;
        TransferMetaFlags flags;
    };
    // The order here is the order on file. The flags column holds just the bits that the loop
    // below masks in, not a field's complete flags.
    const Field fields[] = {
        {"m_AsciiStartOffset", "SInt32", 0},
        {"m_FontCountX", "SInt32", 0},
        {"m_FontCountY", "SInt32", 0},
        {"m_Kerning", "float", 0},
        {"m_LineSpacing", "float", 0},
        {"m_PerCharacterKerning", "vector", 0x40000},
        {"m_ConvertCase", "SInt32", 0},
        {"m_DefaultMaterial", "PPtr<Material>", 0},
        {"m_CharacterRects", "vector", 1},
        {"m_Texture", "PPtr<Texture>", 1},
        {"m_KerningValues", "map", 1},
        {"m_GridFont", "bool", 1},
        {"m_FontData", "vector", 1},
        {"m_FontSize", "float", 1},
        {"m_Ascent", "float", 1},
        {"m_DefaultStyle", "UInt32", 1},
        {"m_FontNames", "vector", 1},
    };
    // The base's name first, then the font's own fields.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields) + 1) << tree.DebugString();
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_Name");
    size_t i = 0;
    // Starts at the second child to skip m_Name. The index into fields stays in range because the
    // ASSERT on the child count has already ended the test on a mismatch.
    for (auto child = std::next(tree.m_Children.begin()); child != tree.m_Children.end(); ++child)
    {
        const Field& field = fields[i++];
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        // Other flags are masked out, so alignment does not disturb this comparison; it is checked
        // separately for m_GridFont.
        EXPECT_EQ(child->m_MetaFlag & (kHideInEditorFlag | 0x40000), field.flags) << field.name;
    }
    // The bool is followed by alignment.
    const TypeTree* grid = TypeTree::FindByPath(tree, "m_GridFont");
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(grid->m_MetaFlag & kAlignBytesFlag, 0u);

    // A vector's element type sits under its Array node as data, so this path reaches the layout
    // of a single record.
    const TypeTree* record = TypeTree::FindByPath(tree, "m_CharacterRects.Array.data");
    ASSERT_NE(record, nullptr) << tree.DebugString();
    EXPECT_EQ(record->m_Type, "CharacterInfo");
    EXPECT_EQ(record->m_Version, 2);
    std::vector<std::string> recordFields;
    for (const TypeTree& child : record->m_Children)
        recordFields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(recordFields, (std::vector<std::string>{"index:UInt32", "uv:Rectf", "vert:Rectf", "width:float"}));

    // A map's element is itself a pair; its first is the key, here another pair made of the left
    // and right character codes.
    const TypeTree* kerningKey = TypeTree::FindByPath(tree, "m_KerningValues.Array.data.first");
    ASSERT_NE(kerningKey, nullptr) << tree.DebugString();
    EXPECT_EQ(kerningKey->m_Type, "pair");
    std::vector<std::string> keyFields;
    for (const TypeTree& child : kerningKey->m_Children)
        keyFields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(keyFields, (std::vector<std::string>{"first:UInt16", "second:UInt16"}));
}

TEST_F(FontTransfer, RoundTripKeepsEveryFieldAndTheKerningPairsAsStored)
{
    FontPtr written = MakeFont();
    written->m_AsciiStartOffset = 32;
    written->m_FontCountX = 8;
    written->m_FontCountY = 4;
    written->m_Kerning = 1.5f;
    written->m_LineSpacing = 17.0f;
    written->m_PerCharacterKerning = {{65, 0.5f}, {66, 2.0f}};
    written->m_ConvertCase = 1;
    CharacterInfo a;
    a.index = 65;
    a.uv = Rectf(0.25f, 0.5f, 0.125f, 0.0625f);
    a.vert = Rectf(1.0f, -2.0f, 9.0f, -11.0f);
    a.width = 10.0f;
    // The second record carries the marker kUseArrayPosition instead of a code. It has to come
    // back as the marker, not replaced by its position, 1.
    CharacterInfo own;
    own.index = CharacterInfo::kUseArrayPosition;
    own.width = 3.0f;
    written->m_CharacterRects = {a, own};
    // Key order, not numeric order: a left code of 0xE9 sorts before 'A'; a
    // repeated key stays too.
    written->m_KerningValues = {{{0xE9, 'V'}, -1.0f}, {{'A', 'V'}, -2.0f}, {{'A', 'V'}, -3.0f}};
    written->m_GridFont = false;
    // Three bytes, not a multiple of four, so m_FontSize and the fields after it come back right
    // only if writer and reader agree on where they start.
    written->m_FontData = {'t', 't', 'f'};
    written->m_FontSize = 16;
    written->m_Ascent = 12.5f;
    written->m_DefaultStyle = 2;
    written->m_FontNames = {"DejaVu Sans", "Sans"};

    const std::vector<uint8_t> bytes = WriteObject(*written);
    FontPtr read = MakeFont();
    // The reader must consume exactly what was written; a field or padding handled on one side
    // only would show up here as a different count.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());

    EXPECT_EQ(read->m_AsciiStartOffset, 32);
    EXPECT_EQ(read->m_FontCountX, 8);
    EXPECT_EQ(read->m_FontCountY, 4);
    // Exact float comparison works because values such as 1.5, 0.0625 and 12.5 have exact binary
    // forms.
    EXPECT_EQ(read->m_Kerning, 1.5f);
    EXPECT_EQ(read->m_LineSpacing, 17.0f);
    EXPECT_EQ(read->m_PerCharacterKerning, written->m_PerCharacterKerning);
    EXPECT_EQ(read->m_ConvertCase, 1);
    ASSERT_EQ(read->m_CharacterRects.size(), 2u);
    EXPECT_EQ(read->m_CharacterRects[0].index, 65u);
    EXPECT_EQ(read->m_CharacterRects[0].uv, a.uv);
    EXPECT_EQ(read->m_CharacterRects[0].vert, a.vert);
    EXPECT_EQ(read->m_CharacterRects[0].width, 10.0f);
    EXPECT_EQ(read->m_CharacterRects[1].index, CharacterInfo::kUseArrayPosition);
    EXPECT_EQ(read->m_KerningValues, written->m_KerningValues);
    EXPECT_FALSE(read->m_GridFont);
    EXPECT_EQ(read->m_FontData, written->m_FontData);
    EXPECT_EQ(read->m_FontSize, 16);
    EXPECT_EQ(read->m_Ascent, 12.5f);
    EXPECT_EQ(read->m_DefaultStyle, 2u);
    EXPECT_EQ(read->m_FontNames, written->m_FontNames);
}

TEST_F(FontTransfer, SizeIsAFloatOnFileTruncatedTowardZeroWhenRead)
{
    const size_t at = OffsetOf([](Font& font) { font.m_FontSize = 7; });
    FontPtr font = MakeFont();
    font->m_FontSize = 7;
    std::vector<uint8_t> bytes = WriteObject(*font);
    ASSERT_LE(at + sizeof(float), bytes.size());
    // Copied with memcpy because the bytes are not a float object. If the size were stored as an
    // integer, the bits of 7 would read as about 9.8e-45 and the check would fail.
    float stored = 0.0f;
    std::memcpy(&stored, bytes.data() + at, sizeof(float));
    EXPECT_EQ(stored, 7.0f);

    struct Case
    {
        float stored;
        int32_t read;
    };
    // Values no int holds come from damaged files: they read as 0.
    const Case cases[] = {{12.9f, 12}, {-3.7f, -3}, {0.5f, 0},
                          {1e20f, 0},  {-1e20f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // Each pass overwrites the same four bytes of one buffer and reads into a fresh font, so no
    // result carries over. -3.7 tells truncation from flooring, which would give -4, and 12.9
    // tells it from rounding, which would give 13.
    for (const Case& c : cases)
    {
        std::memcpy(bytes.data() + at, &c.stored, sizeof(float));
        FontPtr read = MakeFont();
        ReadObject(*read, bytes);
        EXPECT_EQ(read->m_FontSize, c.read) << c.stored;
    }
}

TEST_F(FontTransfer, DynamicFontWritesNoCharacterRecordsAndDropsThoseItReads)
{
    CharacterInfo record;
    record.index = 65;
    record.width = 4.0f;

    FontPtr dynamicFont = MakeFont();
    dynamicFont->m_ConvertCase = Font::kDynamicFont;
    dynamicFont->m_CharacterRects = {record};
    FontPtr emptyDynamic = MakeFont();
    emptyDynamic->m_ConvertCase = Font::kDynamicFont;
    // Comparing whole streams shows that the record leaves no trace, not even in the stored
    // element count.
    EXPECT_EQ(WriteObject(*dynamicFont), WriteObject(*emptyDynamic));

    // A stream holding a record, with its case field turned into the dynamic one.
    const size_t convertCaseAt = OffsetOf([](Font& font) { font.m_ConvertCase = 1; });
    // The record is written by a font that is not dynamic, since a dynamic one would leave it out.
    // The offset, measured on fonts without this record, still fits because m_ConvertCase comes
    // before m_CharacterRects in the stream.
    FontPtr withRecord = MakeFont();
    withRecord->m_CharacterRects = {record};
    std::vector<uint8_t> bytes = WriteObject(*withRecord);
    const int32_t dynamicCase = Font::kDynamicFont;
    std::memcpy(bytes.data() + convertCaseAt, &dynamicCase, sizeof(dynamicCase));

    FontPtr read = MakeFont();
    // Filled beforehand so that the final check also proves that reading clears old records,
    // rather than just skipping the stored one.
    read->m_CharacterRects = {record, record};
    // The stored record is dropped but its bytes are still consumed; otherwise the fields behind
    // it would be read from the wrong place.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->m_ConvertCase, Font::kDynamicFont);
    EXPECT_TRUE(read->m_CharacterRects.empty());
}
} // namespace
