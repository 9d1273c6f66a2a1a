// The builder's field setter on the test scripts of Scripts/FieldScripts.cs:
// values of every kind it writes land in the instance and survive the
// component's write and read, and a field the class does not store, or a value
// of another kind, fails naming the class and the field.

#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
typedef ScriptFieldValue V;

// A test makes a component through m_Objects, sets its fields with SetScriptFields and checks the
// managed instance that WrittenAndRead returns. The checks therefore look at what went through the
// serialized bytes, not at the instance the setter touched.
class ScriptFieldSetterTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without a started engine.
    void SetUp() override { ASSERT_NE(StartScriptFieldEngine(), nullptr); }

    // The behaviour written and read back into a fresh one, as a level load does.
    MonoObject* WrittenAndRead(MonoBehaviour& behaviour)
    {
        // The copy starts without a script instance, so whatever instance it has afterwards came
        // from the read. No value can be left over from the component that was written.
        MonoBehaviour* copy = m_Objects.Unbound();
        const ReadResult read = ReadObjectBytes(*copy, WriteObjectBytes(behaviour));
        // The ASSERT macros need a function returning void. This one returns the instance, so a
        // failed read is recorded here and the test goes on with whatever GetInstance gives.
        EXPECT_FALSE(read.failed);
        return copy->GetInstance();
    }

    // The framework builds a new fixture for each test, so objects made through this member are
    // not shared between tests.
    ScriptFieldObjects m_Objects;
};

// One call sets fourteen fields. Integer serves the byte, the int and both enums, and Real serves
// both float and double, so the target field decides the stored width.
TEST_F(ScriptFieldSetterTest, ValuesOfEveryKindAreWrittenWithTheComponent)
{
    MonoBehaviour* kinds = m_Objects.Behaviour("FieldKinds");
    Velto::GameObject* target = m_Objects.GameObjectWithTransform("Target");
    Transform* transform = target->QueryComponent<Transform>();
    std::string error;
    // The call has to succeed before any read makes sense, so it is asserted, and the setter's own
    // message is printed when it fails.
    ASSERT_TRUE(
        SetScriptFields(*kinds,
                        {{"boolField", V::Flag(false)},
                         {"byteField", V::Integer(9)},
                         {"byteEnum", V::Integer(0)},
                         {"intEnum", V::Integer(3)},
                         {"intField", V::Integer(-42)},
                         {"floatField", V::Real(0.25)},
                         {"doubleField", V::Real(-3.5)},
                         {"stringField", V::Text("set")},
                         {"vector2", V::Vector({1, 2})},
                         {"vector3", V::Vector({-10, -20, 5})},
                         {"color", V::Colour(0.5f, 0.25f, 1, 0.75f)},
                         {"color32", V::Colour(1, 0, 0.2f, 1)},
                         {"target", V::ObjectReference(target)},
                         {"transforms", V::Sequence({V::ObjectReference(transform), V::ObjectReference(nullptr)})}},
                        &error))
        << error;
    MonoObject* read = WrittenAndRead(*kinds);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(GetValueField<bool>(read, "boolField"));
    EXPECT_EQ(GetValueField<uint8_t>(read, "byteField"), 9);
    // The type argument follows the enum's underlying type: one byte for byteEnum, four for
    // intEnum.
    EXPECT_EQ(GetValueField<uint8_t>(read, "byteEnum"), 0);
    EXPECT_EQ(GetValueField<int32_t>(read, "intEnum"), 3);
    EXPECT_EQ(GetValueField<int32_t>(read, "intField"), -42);
    // 0.25 and -3.5 have exact binary forms, so plain equality holds through the conversions to
    // float and double.
    EXPECT_EQ(GetValueField<float>(read, "floatField"), 0.25f);
    EXPECT_EQ(GetValueField<double>(read, "doubleField"), -3.5);
    EXPECT_EQ(GetStringField(read, "stringField"), "set");
    EXPECT_EQ(GetValueField<Vector2f>(read, "vector2"), Vector2f(1, 2));
    EXPECT_EQ(GetValueField<Vector3f>(read, "vector3"), Vector3f(-10, -20, 5));
    EXPECT_EQ(GetValueField<ColorRGBAf>(read, "color"), ColorRGBAf(0.5f, 0.25f, 1, 0.75f));
    // V::Colour(1, 0, 0.2f, 1) becomes the bytes ff, 00, 33, ff, since 0.2 * 255 = 51 = 0x33. Read
    // as one little-endian word, red is the lowest byte and alpha the highest.
    const uint32_t color32 = GetValueField<uint32_t>(read, "color32");
    EXPECT_EQ(color32, 0xff3300ffu); // r, g, b, a bytes in order
    // This compares object identity: the reference read back must lead to the same engine object,
    // so target has to stay alive until here.
    EXPECT_EQ(GetObjectField(read, "target"), ObjectToScriptingObject(target));
    MonoArray* transforms = GetArrayField(read, "transforms");
    ASSERT_NE(transforms, nullptr);
    // The null reference counts as an element. It keeps its place at index 1 instead of being
    // dropped.
    ASSERT_EQ(mono_array_length(transforms), 2u);
    EXPECT_EQ(mono_array_get(transforms, MonoObject*, 0), ObjectToScriptingObject(transform));
    EXPECT_EQ(mono_array_get(transforms, MonoObject*, 1), nullptr);
}

TEST_F(ScriptFieldSetterTest, ListsRecordsAndAttributedPrivateFields)
{
    MonoBehaviour* collections = m_Objects.Behaviour("FieldCollections");
    MonoBehaviour* nesting = m_Objects.Behaviour("FieldNesting");
    MonoBehaviour* selection = m_Objects.Behaviour("FieldSelection");
    // The same record is used for a list element and for an array element below, so both
    // containers are checked with one value.
    const V item = V::Record({{"value", V::Integer(7)}, {"name", V::Text("seven")}});
    std::string error;
    ASSERT_TRUE(SetScriptFields(*collections,
                                {{"ints", V::Sequence({V::Integer(4), V::Integer(5)})},
                                 {"itemList", V::Sequence({item})},
                                 {"items", V::Sequence({item, V::Record({})})},
                                 {"points", V::Sequence({V::Vector({1, 2, 3}), V::Vector({4, 5, 6})})}},
                                &error))
        << error;
    // Each level names a different field: the outer record gives value and next, the inner one
    // only after. A value that landed on the wrong level would show in the checks below.
    ASSERT_TRUE(SetScriptFields(
        *nesting, {{"chain", V::Record({{"value", V::Integer(11)}, {"next", V::Record({{"after", V::Integer(12)}})}})}},
        &error))
        << error;
    ASSERT_TRUE(SetScriptFields(*selection, {{"privateWithAttribute", V::Integer(21)}}, &error)) << error;

    MonoObject* read = WrittenAndRead(*collections);
    ASSERT_NE(read, nullptr);
    MonoObject* ints = GetObjectField(read, "ints");
    // A list's backing array can be longer than the list, so the length is checked through
    // ListCount before the items are indexed.
    ASSERT_EQ(ListCount(ints), 2);
    EXPECT_EQ(mono_array_get(ListItems(ints), int32_t, 0), 4);
    EXPECT_EQ(mono_array_get(ListItems(ints), int32_t, 1), 5);
    MonoObject* itemList = GetObjectField(read, "itemList");
    ASSERT_EQ(ListCount(itemList), 1);
    MonoObject* first = mono_array_get(ListItems(itemList), MonoObject*, 0);
    EXPECT_EQ(GetValueField<int32_t>(first, "value"), 7);
    EXPECT_EQ(GetStringField(first, "name"), "seven");
    MonoArray* items = GetArrayField(read, "items");
    ASSERT_EQ(mono_array_length(items), 2u);
    // A record with no fields given keeps its constructor's values.
    MonoObject* second = mono_array_get(items, MonoObject*, 1);
    EXPECT_EQ(GetValueField<int32_t>(second, "value"), 1);
    EXPECT_EQ(GetStringField(second, "name"), "item");
    MonoArray* points = GetArrayField(read, "points");
    ASSERT_EQ(mono_array_length(points), 2u);
    // Vector3f is a value type, so the elements lie in the array itself and are read by value,
    // unlike the item objects above.
    EXPECT_EQ(mono_array_get(points, Vector3f, 1), Vector3f(4, 5, 6));

    MonoObject* chain = GetObjectField(WrittenAndRead(*nesting), "chain");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(GetValueField<int32_t>(chain, "value"), 11);
    // The outer record did not name after, so it keeps its initial 2. The 12 belongs to the inner
    // object alone.
    EXPECT_EQ(GetValueField<int32_t>(chain, "after"), 2);
    EXPECT_EQ(GetValueField<int32_t>(GetObjectField(chain, "next"), "after"), 12);
    EXPECT_EQ(GetValueField<int32_t>(WrittenAndRead(*selection), "privateWithAttribute"), 21);
}

// Every row must be refused, and the message must contain both of its texts. They are searched for
// separately, so the wording around them and their order are free.
TEST_F(ScriptFieldSetterTest, AFieldTheClassDoesNotStoreOrAValueOfAnotherKindFailsNamingBoth)
{
    Velto::GameObject* target = m_Objects.GameObjectWithTransform("Target");
    struct Case
    {
        const char* className;
        ScriptField field;
        const char* named; // "Class.field" in the message
        const char* also; // the reason
    };
    // Kinds are not converted: an integer is refused for a float or a bool, and a real number for
    // an enum. The shape counts too: two components do not fill a vector3, and four plain
    // components are no colour. A Transform is refused where the field holds a game object. For a
    // nested record, the class that lacks the field is named first and the outer field second, as
    // in ChainA.missing within FieldNesting.chain.
    const Case cases[] = {
        {"FieldKinds", {"renamed", V::Integer(1)}, "FieldKinds.renamed", "no stored field"},
        {"FieldSelection", {"staticField", V::Integer(1)}, "FieldSelection.staticField", "no stored field"},
        {"FieldSelection", {"nonSerialized", V::Integer(1)}, "FieldSelection.nonSerialized", "no stored field"},
        {"FieldSelection", {"readonlyField", V::Integer(1)}, "FieldSelection.readonlyField", "no stored field"},
        {"FieldKinds", {"intField", V::Text("7")}, "FieldKinds.intField", "given a text"},
        {"FieldKinds", {"floatField", V::Integer(1)}, "FieldKinds.floatField", "given an integer"},
        {"FieldKinds", {"boolField", V::Integer(1)}, "FieldKinds.boolField", "given an integer"},
        {"FieldKinds", {"intEnum", V::Real(1)}, "FieldKinds.intEnum", "given a real number"},
        {"FieldKinds", {"vector3", V::Vector({1, 2})}, "FieldKinds.vector3", "given a vector"},
        {"FieldKinds", {"color", V::Vector({1, 2, 3, 4})}, "FieldKinds.color", "given a vector"},
        {"FieldKinds",
         {"stringField", V::ObjectReference(nullptr)},
         "FieldKinds.stringField",
         "given an engine object"},
        {"FieldKinds",
         {"target", V::ObjectReference(target->QueryComponent<Transform>())},
         "FieldKinds.target",
         "another class"},
        {"FieldKinds", {"transforms", V::Sequence({V::Integer(3)})}, "FieldKinds.transforms", "item 0"},
        {"FieldKinds", {"quaternion", V::Vector({0, 0, 0, 1})}, "FieldKinds.quaternion", "does not write"},
        {"FieldCollections", {"ints", V::Integer(3)}, "FieldCollections.ints", "given an integer"},
        {"FieldNesting", {"chain", V::Record({{"missing", V::Integer(1)}})}, "ChainA.missing", "FieldNesting.chain"},
        {"FieldNesting", {"chain", V::Text("x")}, "FieldNesting.chain", "given a text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.named);
        // Each row gets its own component and its own error string, so neither a field set nor a
        // message left by an earlier row can affect the result.
        MonoBehaviour* behaviour = m_Objects.Behaviour(c.className);
        std::string error;
        EXPECT_FALSE(SetScriptFields(*behaviour, {c.field}, &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_NE(error.find(c.also), std::string::npos) << error;
    }
    // A component whose script has no instance fails as well.
    std::string error;
    // With no instance there are no fields to set, so the call must return false. Only the
    // presence of a message is checked, not its text.
    EXPECT_FALSE(SetScriptFields(*m_Objects.Unbound(), {{"number", V::Integer(1)}}, &error));
    EXPECT_FALSE(error.empty());
}
} // namespace
