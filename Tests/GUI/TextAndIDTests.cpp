// UTF-16 texts borrowed or owned, and control ids handed out by hint lists
// from the one growing counter.
#include "Runtime/GUI/IDList.h"
#include "Runtime/GUI/UTF16String.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Exercises two small GUI helpers. The string tests follow a text from a borrowed buffer into
// copies that own theirs, destroying each source before the copy is read. The id tests walk an
// IDList, which searches forward from its current position for a hint and takes a new id from the
// global GUI state when it finds none; ResetIdx goes back to the start for the next pass.
TEST(UTF16String, EmptyAndNullTextsAreNullZeroNotOwnedAndCopyAsSuch)
{
    const uint16_t someUnits[] = {'a'};
    const UTF16String fromNull(nullptr, 0);
    const UTF16String fromEmpty(someUnits, 0);
    for (const UTF16String* s : {&fromNull, &fromEmpty})
    {
        EXPECT_EQ(nullptr, s->GetText());
        EXPECT_EQ(0, s->GetLength());
        EXPECT_FALSE(s->OwnsText());
        const UTF16String copy(*s);
        EXPECT_EQ(nullptr, copy.GetText());
        EXPECT_EQ(0, copy.GetLength());
        EXPECT_FALSE(copy.OwnsText());
    }
    EXPECT_TRUE(UTF16String::Equals(fromNull, fromEmpty));
}

TEST(UTF16String, EqualityNeedsEqualLengthsAndEveryUnit)
{
    const uint16_t abc[] = {'a', 'b', 'c'};
    const uint16_t abd[] = {'a', 'b', 'd'};
    const uint16_t abcCopy[] = {'a', 'b', 'c'};
    EXPECT_FALSE(UTF16String::Equals(UTF16String(abc, 3), UTF16String(abd, 3))) << "the last unit differs";
    // Both strings view the same buffer, so only the lengths 3 and 2 can make them unequal.
    EXPECT_FALSE(UTF16String::Equals(UTF16String(abc, 3), UTF16String(abc, 2)));
    EXPECT_TRUE(UTF16String::Equals(UTF16String(abc, 3), UTF16String(abcCopy, 3)));
}

// The borrowed string stands for a managed one: its buffer belongs to someone
// else. Under ASan a borrowed string freeing it, or a copy still pointing into
// it, fails here.
TEST(UTF16String, BorrowedLeavesItsSourceAloneAndAnOwnedCopyOutlivesIt)
{
    auto managedChars = std::make_unique<uint16_t[]>(4);
    for (uint16_t i = 0; i < 4; ++i)
        managedChars[i] = static_cast<uint16_t>('w' + i);

    // Declared outside the block so that the copy outlives the borrowed string it was made from.
    std::unique_ptr<UTF16String> owned;
    {
        const UTF16String borrowed(managedChars.get(), 4);
        EXPECT_FALSE(borrowed.OwnsText());
        EXPECT_EQ(managedChars.get(), borrowed.GetText());
        owned = std::make_unique<UTF16String>(borrowed);
    }
    EXPECT_EQ('w', managedChars[0]) << "the borrowed string's end left the characters alone";
    EXPECT_TRUE(owned->OwnsText());
    EXPECT_NE(managedChars.get(), owned->GetText());

    // From here on the original characters are gone, and the reads below work only if the copy has
    // its own buffer.
    managedChars.reset();
    const std::vector<uint16_t> units(owned->GetText(), owned->GetText() + owned->GetLength());
    EXPECT_EQ((std::vector<uint16_t>{'w', 'x', 'y', 'z'}), units);

    UTF16String assigned;
    assigned = *owned;
    // Assigning from an owning string must copy the units too, or assigned would point into the
    // buffer released here.
    owned.reset();
    ASSERT_EQ(4, assigned.GetLength());
    EXPECT_EQ('z', assigned.GetText()[3]);
}

class IDListTest : public testing::Test
{
protected:
    // The counter is global and would carry over from earlier tests; restarting it at 1 lets the
    // tests expect exact ids.
    void SetUp() override { GetGUIState().nextControlID = 1; }

    std::vector<int32_t> Ask(std::initializer_list<int32_t> hints)
    {
        std::vector<int32_t> ids;
        for (int32_t hint : hints)
            ids.push_back(list.CalculateNextFromHintList(hint));
        return ids;
    }

    IDList list;
};

TEST_F(IDListTest, SameHintsAtTheSamePointsGetTheSameIdsAfterAReset)
{
    // The repeated hint 5 gets its own id 2, because the first call already moved the position
    // past entry 0.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Ask({5, 5, 7}));
    list.ResetIdx();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Ask({5, 5, 7}));
    // Still 4 after six requests: the second pass reused its entries and took nothing from the
    // counter.
    EXPECT_EQ(4, GetGUIState().nextControlID);
}

TEST_F(IDListTest, AHintFoundFurtherOnMovesThePositionAndANewOneAppends)
{
    Ask({5, 5, 7});
    list.ResetIdx();
    // From position 0 the search passes both entries with hint 5, finds 7 at index 2 and leaves
    // the position just behind it, at 3.
    EXPECT_EQ(3, list.CalculateNextFromHintList(7));
    EXPECT_EQ(3, list.GetIndex());
    // The search does not wrap around, so the two earlier entries with hint 5 are not reused.
    EXPECT_EQ(4, list.CalculateNextFromHintList(5)) << "no hint 5 after the position: a fresh id";
    ASSERT_EQ(4u, list.GetIDs().size());
    EXPECT_EQ(5, list.GetIDs()[3].hint);
    EXPECT_EQ(4, list.GetIndex());
}

TEST_F(IDListTest, SkipToControlIDMovesOnlyForwards)
{
    Ask({5, 6, 7});
    list.ResetIdx();
    // Id 3 sits at index 2, and the position stops on that entry, not behind it.
    list.SkipToControlID(3);
    EXPECT_EQ(2, list.GetIndex());
    EXPECT_EQ(3, list.CalculateNextFromHintList(7)) << "the skipped-to entry is handed out next";

    list.SkipToControlID(1);
    EXPECT_EQ(3, list.GetIndex()) << "an id before the position changes nothing";
    list.SkipToControlID(99);
    EXPECT_EQ(3, list.GetIndex()) << "an unknown id changes nothing";
}

TEST_F(IDListTest, IdsComeFromOneCounterSharedByEveryList)
{
    IDList other;
    EXPECT_EQ(1, list.CalculateNextFromHintList(5));
    EXPECT_EQ(2, other.CalculateNextFromHintList(5));
    list.ClearIDs();
    EXPECT_TRUE(list.GetIDs().empty());
    list.ResetIdx();
    // Ids 1 and 2 are spent, so the emptied list continues with 3 even for the same hint.
    EXPECT_EQ(3, list.CalculateNextFromHintList(5)) << "cleared entries never give an id back";
}
