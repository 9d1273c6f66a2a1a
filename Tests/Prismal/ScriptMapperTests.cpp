// Shader lookup by name: the tie-breaks between shaders of one name, the old
// names' table, the stored map read back (first name of a reference kept),
// removing a shader, and looking a shader up (and parsing it) while another
// is being built, with the shader asset's side doubled.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/parser.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The shader asset's answers: parsed forms, shaders being parsed, and what
// parsing a waiting shader does.
class ParseAccessDouble final : public ShaderParseAccess
{
public:
    // Uses find and not the index operator, which would insert a null entry for each shader merely
    // asked about. Null tells the caller that the shader still has to be parsed.
    Prismal::IntShader* GetParsedShader(Object& shader) override
    {
        std::map<Object*, Prismal::IntShader*>::iterator it = parsed.find(&shader);
        return it == parsed.end() ? nullptr : it->second;
    }
    bool IsBeingParsed(Object& shader) override { return beingParsed.count(&shader) != 0; }
    // The callback runs before the result is stored, so a nested lookup of the same shader made
    // from it does not yet find a form from this call. Every shader parsed here gets the address
    // of the one shared parsedForm, which is enough for tests that compare pointers.
    Prismal::IntShader* ParseShader(Object& shader) override
    {
        ++parses;
        if (onParse)
            onParse(shader);
        return parsed[&shader] = &parsedForm;
    }

    std::map<Object*, Prismal::IntShader*> parsed;
    // Filled by the tests alone; ParseShader does not add to it. This lets the depth test recurse
    // into one shader without being stopped by the cycle check.
    std::set<Object*> beingParsed;
    std::function<void(Object&)> onParse;
    Prismal::IntShader parsedForm;
    int parses = 0;
};

class ScriptMapperTest : public testing::Test
{
protected:
    // FindAndParseShader is called without a mapper or a parse access, so both are registered
    // globally here. The mapper is reset to its defaults before it is registered.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterShaderClasses);
        mapper =
            static_cast<ScriptMapper*>(Object::CreateByClassID(CLASS_ScriptMapper, 0, nullptr, kCreateObjectDefault));
        mapper->ResetToDefaults();
        ManagerTable::Set(kScriptMapper, mapper);
        SetShaderParseAccess(&access);
    }
    // The global pointers are cleared before the mapper is destroyed, so that neither refers to a
    // dead object. The current shader name is global too and would otherwise carry over into the
    // next test.
    void TearDown() override
    {
        SetShaderParseAccess(nullptr);
        ManagerTable::Set(kScriptMapper, nullptr);
        Object::Destroy(mapper);
        for (Object* shader : shaders)
            Object::Destroy(shader);
        Prismal::SetCurrentShaderName("");
    }

    // Flags are set before the mapper is told of the shader. The list keeps creation order, on
    // which tests rely when they use shaders[3] or shaders.back(), and it is what TearDown
    // destroys.
    Object* AddShader(const std::string& name, int32_t flags = 0)
    {
        Object* shader = Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault);
        shader->SetObjectFlags(flags);
        shaders.push_back(shader);
        mapper->AddShader(*shader, name);
        return shader;
    }

    ScriptMapper* mapper = nullptr;
    ParseAccessDouble access;
    std::vector<Object*> shaders;
};

void AppendInt(std::vector<uint8_t>& bytes, int32_t value)
{
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// Writes the length without padding, then the text, then zeros until the whole stream is a
// multiple of 4 long. "First" takes 4 + 5 bytes and 3 zeros, "Second" 4 + 6 and 2. Padding by the
// total size works because every entry starts aligned.
void AppendString(std::vector<uint8_t>& bytes, const std::string& text)
{
    AppendInt(bytes, int32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4)
        bytes.push_back(0);
}
} // namespace

TEST_F(ScriptMapperTest, NamesAndOldNames)
{
    Object* specular = AddShader("Specular");
    Object* blankDiffuse = AddShader(" Diffuse");
    Object* diffuse = AddShader("Diffuse");
    AddShader("Legacy Shaders/Diffuse Fast");
    struct Case
    {
        const char* name;
        Object* expected;
    };
    // Names match exactly, blanks and case included: " Glossy" is an old name that leads to
    // "Specular", while "Glossy" and "specular" lead nowhere.
    const Case cases[] = {
        {" Glossy", specular},
        {"Glossy", nullptr},
        // A current name that is also an old one is itself.
        {" Diffuse", blankDiffuse},
        {"Diffuse", diffuse},
        {" Diffuse (fast)", shaders[3]},
        // Translated once; the current name is missing.
        {"Lightmapped/Glossy", nullptr},
        {"specular", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapper->FindShader(c.name), c.expected);
    }
    // Adds the name that the old one translates to, so the same lookup that gave null in the table
    // now succeeds.
    AddShader("Legacy Shaders/Lightmapped/Specular");
    EXPECT_EQ(mapper->FindShader("Lightmapped/Glossy"), shaders.back());
}

TEST_F(ScriptMapperTest, HiddenShadersLoseToOthersOfTheirName)
{
    // In either order of creation, the unmarked one wins.
    for (bool markedFirst : {true, false})
    {
        SCOPED_TRACE(markedFirst);
        // The second pass uses "Diffuse " with a trailing blank, a different name, because the
        // shaders of the first pass are still registered. The value 13 is 8 + 4 + 1, and all three
        // bits are needed to mark a shader.
        Object* first = AddShader(markedFirst ? "Diffuse" : "Diffuse ", markedFirst ? 13 : 0);
        Object* second = AddShader(markedFirst ? "Diffuse" : "Diffuse ", markedFirst ? 0 : 13);
        EXPECT_EQ(mapper->FindShader(markedFirst ? "Diffuse" : "Diffuse "), markedFirst ? second : first);
    }
    // Only marked ones: the first of them, by instance identifier (flags
    // other than all of 13 do not mark).
    Object* marked = AddShader("Hidden", 13);
    Object* alsoMarked = AddShader("Hidden", 13);
    // The expectation is worked out from the identifiers, so the test does not depend on whether
    // they rise or fall as objects are created.
    EXPECT_EQ(mapper->FindShader("Hidden"),
              marked->GetInstanceID() < alsoMarked->GetInstanceID() ? marked : alsoMarked);
    // 5 is 4 + 1 and lacks the 8, so this shader counts as unmarked and wins over the one with 13.
    Object* partly = AddShader("Partly", 5);
    AddShader("Partly", 13);
    EXPECT_EQ(mapper->FindShader("Partly"), partly);

    // Two unmarked: the higher instance identifier.
    Object* a = AddShader("Twin");
    Object* b = AddShader("Twin");
    EXPECT_EQ(mapper->FindShader("Twin"), a->GetInstanceID() > b->GetInstanceID() ? a : b);
}

TEST_F(ScriptMapperTest, AStoredReferenceKeepsItsFirstName)
{
    // Created without AddShader, so the mapper can learn of these two only from the stream.
    Object* shader = Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault);
    shaders.push_back(shader);
    Object* other = Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault);
    shaders.push_back(other);
    std::vector<uint8_t> bytes;
    // The count of entries comes first; each entry is then an instance identifier, a 0 and an
    // aligned name. The first two entries carry the same reference under different names.
    AppendInt(bytes, 3);
    AppendInt(bytes, shader->GetInstanceID());
    AppendInt(bytes, 0);
    AppendString(bytes, "First");
    AppendInt(bytes, shader->GetInstanceID());
    AppendInt(bytes, 0);
    AppendString(bytes, "Second");
    AppendInt(bytes, other->GetInstanceID());
    AppendInt(bytes, 0);
    AppendString(bytes, "Other");
    // All bytes must be consumed, including those of the entry that is dropped, or the entries
    // after it would be misread.
    EXPECT_EQ(ReadObject(*mapper, bytes), bytes.size());
    EXPECT_EQ(mapper->GetObjectToName().size(), 2u);
    EXPECT_EQ(mapper->FindShader("First"), shader);
    EXPECT_EQ(mapper->FindShader("Second"), nullptr);
    EXPECT_EQ(mapper->FindShader("Other"), other);

    // Written back: the same stream without the dropped entry, each entry aligned.
    std::vector<uint8_t> expected;
    AppendInt(expected, 2);
    // Entries are written in ascending order of identifier, whatever order they were read in.
    const bool shaderFirst = shader->GetInstanceID() < other->GetInstanceID();
    for (int i = 0; i < 2; ++i)
    {
        // If shader has the lower identifier, i = 0 selects it and i = 1 selects other; if not,
        // the comparison turns both choices around.
        const bool isShader = (i == 0) == shaderFirst;
        AppendInt(expected, (isShader ? shader : other)->GetInstanceID());
        AppendInt(expected, 0);
        AppendString(expected, isShader ? "First" : "Other");
    }
    EXPECT_EQ(WriteObject(*mapper), expected);
}

TEST_F(ScriptMapperTest, RemovingAShaderRemovesEveryEntryOfIt)
{
    // Both shaders share one name, so removal has to go by the shader and leave the other entry of
    // that name in place.
    Object* gone = AddShader("Diffuse");
    Object* kept = AddShader("Diffuse");
    mapper->RemoveShader(gone->GetInstanceID());
    EXPECT_EQ(mapper->GetObjectToName().size(), 1u);
    // An ASSERT, because the next line dereferences begin().
    ASSERT_EQ(mapper->GetNameToObject().size(), 1u);
    EXPECT_EQ(mapper->GetNameToObject().begin()->second.GetInstanceID(), kept->GetInstanceID());
    EXPECT_EQ(mapper->FindShader("Diffuse"), kept);
    EXPECT_TRUE(mapper->SkipInReferenceMarking());
}

TEST_F(ScriptMapperTest, LookupsWhileAShaderIsBuiltKeepItsName)
{
    Object* parsedShader = AddShader("Parsed");
    Prismal::IntShader parsedForm;
    // Registered as already parsed, so looking it up must return this form without a call to
    // ParseShader.
    access.parsed[parsedShader] = &parsedForm;
    Object* waiting = AddShader("Waiting");
    // Parsing names the shader it parses, and looks up another one inside.
    access.onParse = [](Object&) {
        Prismal::SetCurrentShaderName("Waiting");
        int32_t nested = 0;
        EXPECT_NE(FindAndParseShader("Parsed", &nested), nullptr);
    };

    Prismal::SetCurrentShaderName("Builder");
    // Starts at a value no result here uses, so that each lookup is seen to write it, including
    // the 0 for a shader that is not found.
    int32_t instanceID = -1;
    EXPECT_EQ(FindAndParseShader("Parsed", &instanceID), &parsedForm);
    EXPECT_EQ(instanceID, parsedShader->GetInstanceID());
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Builder");
    // The callback changes the current name to "Waiting" and makes a nested lookup; the name must
    // still be "Builder" once this call returns.
    EXPECT_EQ(FindAndParseShader("Waiting", &instanceID), &access.parsedForm);
    EXPECT_EQ(access.parses, 1);
    EXPECT_EQ(instanceID, waiting->GetInstanceID());
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Builder");
    EXPECT_EQ(FindAndParseShader("Missing", &instanceID), nullptr);
    EXPECT_EQ(instanceID, 0);

    // A shader being parsed is not found: a fallback cycle ends here.
    access.beingParsed.insert(parsedShader);
    // The shader still has its parsed form in the map, so the check for being parsed must win over
    // the stored form.
    EXPECT_EQ(FindAndParseShader("Parsed", &instanceID), nullptr);
    EXPECT_EQ(instanceID, 0);
}

TEST_F(ScriptMapperTest, LookupsNestedDeeperThan32AreNotFound)
{
    Object* shader = AddShader("Deep");
    int deepest = 0;
    int depth = 0;
    // Each parse looks the shader up again, as a chain of fallbacks would.
    access.onParse = [&](Object& parsing) {
        ++depth;
        deepest = std::max(deepest, depth);
        access.parsed.erase(&parsing);
        FindAndParseShader("Deep", nullptr);
        --depth;
    };
    EXPECT_NE(FindAndParseShader("Deep", nullptr), nullptr);
    // The outer lookup leads to the parse at depth 1 and the 32nd lookup to depth 32. The 33rd,
    // made from inside that parse, finds nothing, and the chain unwinds with the outer lookup
    // still succeeding.
    EXPECT_EQ(deepest, 32);
    (void)shader;
}

TEST_F(ScriptMapperTest, ParsedShadersResolveFallbacksThroughTheMapper)
{
    Object* base = AddShader("Base");
    Prismal::IntShader baseForm;
    access.parsed[base] = &baseForm;
    Prismal::IntShader shader;
    shader.SetFallback("Base");
    // SetFallback was given only a name; this step turns it into a shader through the registered
    // mapper, so that must be in place by now. The used list then holds the identifier of the
    // fallback.
    shader.ResolveFallback();
    EXPECT_EQ(shader.GetUsedShaders(), std::vector<int>{base->GetInstanceID()});
}
