// Engine messages: numbering, handler tables with inheritance, parameter-type
// checks and the class-by-message bits, with test classes of our own.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// Identifiers no engine class uses.
constexpr int32_t kBaseClassID = 7;
constexpr int32_t kDerivedClassID = 10;
constexpr int32_t kMismatchClassID = 14;
constexpr int32_t kScriptHostClassID = 16;
// Registering a class this high is reported at start-up, and BitTableLookupsCheckTheirRange counts
// that report. The other test identifiers must not exceed the highest concrete engine class, or
// they would widen the bit table measured there.
constexpr int32_t kBeyondMatrixClassID = 210;

class TestMessageBase : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TestMessageBase, EditorExtension, kBaseClassID, false)
public:
    TestMessageBase(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}

    static void PostInitializeClass()
    {
        RegisterMessageHandler<TestMessageBase, &TestMessageBase::TransformChanged>(kOnTransformChanged);
        RegisterMessageHandler<TestMessageBase, &TestMessageBase::LayersChanged>(kOnLayersChanged);
    }
    void TransformChanged(int32_t mask) { calls.push_back("base TransformChanged " + std::to_string(mask)); }
    void LayersChanged() { calls.push_back("base LayersChanged"); }

    // Also filled by the derived class's handlers, so one list shows which class answered and in
    // what order.
    std::vector<std::string> calls;
};

class TestMessageDerived : public TestMessageBase
{
    VELTO_DECLARE_CLASS_WITH_ID(TestMessageDerived, TestMessageBase, kDerivedClassID, false)
public:
    TestMessageDerived(BaseAllocator* allocator, int32_t mode) : TestMessageBase(allocator, mode) {}

    static void PostInitializeClass()
    {
        // TransformChanged is not registered here, so a derived object can answer it solely
        // through inheritance, while LayersChanged replaces the base's handler.
        RegisterMessageHandler<TestMessageDerived, &TestMessageDerived::OwnLayersChanged>(kOnLayersChanged);
        RegisterMessageHandler<TestMessageDerived, &TestMessageDerived::JointBreak>(kOnJointBreak);
    }
    void OwnLayersChanged() { calls.push_back("derived LayersChanged"); }
    void JointBreak(float force) { calls.push_back("derived JointBreak " + std::to_string(force)); }
};

class TestMessageMismatch : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TestMessageMismatch, EditorExtension, kMismatchClassID, false)
public:
    TestMessageMismatch(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}

    static void PostInitializeClass()
    {
        // One wrong and one right registration: the first declares a bool for a message carrying
        // an int, the second matches its message. The pair shows that a mismatch costs the class
        // that one handler and not its others.
        GetMessageHandler().AddClassCallback(kMismatchClassID, kOnTransformChanged, &Ignore, kMessageParameterBool);
        GetMessageHandler().AddClassCallback(kMismatchClassID, kOnLevelWasLoaded, &Ignore, kMessageParameterInt);
    }
    static void Ignore(Object*, int32_t, MessageData&) {}
};

// Stands for a script component: one generic handler, and a predicate asking
// whether "its script" defines the method.
class TestScriptHost : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TestScriptHost, EditorExtension, kScriptHostClassID, false)
public:
    TestScriptHost(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}

    static void PostInitializeClass()
    {
        GetMessageHandler().SetGenericCallback(kScriptHostClassID, &Generic, &HasMethod);
    }
    static void Generic(Object* receiver, int32_t messageID, MessageData&)
    {
        static_cast<TestScriptHost*>(receiver)->received.push_back(messageID);
    }
    // Answers for one object, not for the class. CanHandleMessage consults it; SendMessage
    // delivers without it.
    static bool HasMethod(Object* receiver, int32_t messageID, MessageData&)
    {
        return static_cast<TestScriptHost*>(receiver)->methods.count(messageID) != 0;
    }

    std::set<int32_t> methods;
    std::vector<int32_t> received;
};

class TestBeyondMatrix : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(TestBeyondMatrix, EditorExtension, kBeyondMatrixClassID, false)
public:
    TestBeyondMatrix(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}
};

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestMessageBase, nullptr, &TestMessageBase::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestMessageDerived, nullptr, &TestMessageDerived::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestMessageMismatch, nullptr, &TestMessageMismatch::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestScriptHost, nullptr, &TestScriptHost::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS(TestBeyondMatrix)

void DeclareTestClasses()
{
    TestMessageDerived::DeclareClass(); // registers its base on demand
    TestMessageBase::DeclareClass();
    TestMessageMismatch::DeclareClass();
    TestScriptHost::DeclareClass();
    TestBeyondMatrix::DeclareClass();
}

// What engine start-up logged: class initialisers, numbering, post-initialisers, tables.
const std::vector<LogCapture::Entry>& StartUpLog()
{
    // Built once, on first use, and kept: the tests of this fixture share one start-up, so
    // whichever runs first captures the log for the rest. The lambda returns a copy of the
    // entries, as the capture ends with it.
    static const std::vector<LogCapture::Entry> entries = [] {
        LogCapture log;
        InitializeEngineClassesForTests(&RegisterCoreClasses, &DeclareTestClasses);
        // The order matters. Messages are numbered before the post-initialisers register handlers
        // for them, and the tables come last because they are built from those handlers.
        InitializeEngineMessages();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return log.Entries();
    }();
    return entries;
}

int CountInStartUpLog(const std::string& text)
{
    int count = 0;
    for (const LogCapture::Entry& entry : StartUpLog())
        count += entry.message.find(text) != std::string::npos;
    return count;
}

class EngineMessages : public testing::Test
{
protected:
    void SetUp() override { StartUpLog(); }

    template <class T>
    T* Create(int32_t classID)
    {
        // Recorded before the cast, so an object of an unexpected type is still destroyed; the
        // caller then gets null and has to check for it.
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        m_Created.push_back(object);
        return dynamic_cast<T*>(object);
    }
    void TearDown() override
    {
        // These are plain pointers, so a test must leave the destruction of what it created to the
        // fixture.
        for (Object* object : m_Created)
            Object::Destroy(object);
    }

    std::vector<Object*> m_Created;
};
} // namespace

TEST_F(EngineMessages, MessagesAreNumberedInByteWiseNameOrder)
{
    const MessageHandler& handler = GetMessageHandler();
    EXPECT_EQ(kForceRecreateCollider.messageID, 0);
    EXPECT_EQ(kOnApplicationFocus.messageID, 1);
    EXPECT_EQ(kShiftLightmapIndex.messageID, 39);
    // A notification, not an engine message: it takes no part in this numbering and cannot be
    // found by name below.
    EXPECT_EQ(kOnDestroyedComponent.messageID, -1);
    ASSERT_EQ(handler.GetMessageCount(), 40);
    // Strictly less, so this also rules out two numbers sharing one name.
    for (int32_t i = 1; i < handler.GetMessageCount(); ++i)
        EXPECT_LT(std::strcmp(handler.GetMessageName(i - 1), handler.GetMessageName(i)), 0) << i;
    EXPECT_EQ(handler.MessageNameToID("OnTriggerEnter"), kOnTriggerEnter.messageID);
    EXPECT_EQ(handler.MessageNameToID("OnDestroyedComponent"), -1);
    // An object parameter is typed by its class identifier, while plain values have codes of their
    // own, such as kMessageParameterInt.
    EXPECT_EQ(handler.GetMessageParameterType(kOnTriggerEnter.messageID), CLASS_Collider);
    EXPECT_STREQ(handler.GetMessageIdentifier(kOnPlayerConnected.messageID).scriptParameterClassName, "NetworkPlayer");
    // Forty messages are numbered 0 to 39, so 40 and -1 lie just outside. The lookups answer with
    // an unset identifier and an empty name.
    EXPECT_EQ(handler.GetMessageIdentifier(40).messageID, -1);
    EXPECT_STREQ(handler.GetMessageName(-1), "");

    // Upper-case letters sort before lower-case ones.
    {
        // Joins the registry on construction and leaves it at the end of the block. The letter a
        // is 97 in ASCII and capitals end at 90, so this name sorts last and takes 40.
        // AssignMessageIDs writes into the shared identifiers, so a name sorting earlier would
        // shift the numbers that the global handler's tables were built with.
        MessageIdentifier lowerCase("aLowerCaseMessage", MessageIdentifier::kSendToScripts);
        MessageHandler numbering;
        numbering.AssignMessageIDs();
        EXPECT_EQ(lowerCase.messageID, 40);
        EXPECT_EQ(kShiftLightmapIndex.messageID, 39);
    }
    EXPECT_EQ(MessageIdentifier::GetSortedByName(false).size(), 40u); // the extra one left the registry
}

TEST_F(EngineMessages, ConflictingDefinitionsAreReportedAndTheFirstStays)
{
    struct Case
    {
        int32_t options;
        int32_t parameterType;
        const char* scriptClass;
        int definitionReports;
        int optionReports;
    };
    // The existing kOnJointBreak has a float parameter, no script class and just kSendToScripts.
    // Each differing part of the definition gives its own report: an int gives one, an int with a
    // script class two, the script class alone one. A differing option is counted apart, and an
    // identical definition is silent.
    const Case cases[] = {
        {MessageIdentifier::kSendToScripts, kMessageParameterInt, nullptr, 1, 0},
        {MessageIdentifier::kSendToScripts, kMessageParameterInt, "NetworkPlayer", 2, 0},
        {MessageIdentifier::kSendToScripts, kMessageParameterFloat, "NetworkPlayer", 1, 0},
        {MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled, kMessageParameterFloat, nullptr, 0,
         1},
        {MessageIdentifier::kSendToScripts, kMessageParameterFloat, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // Lives for one pass of the loop, so each case meets kOnJointBreak and not the definition
        // of the case before.
        MessageIdentifier second("OnJointBreak", c.options, c.parameterType, c.scriptClass);
        MessageHandler numbering;
        numbering.AssignMessageIDs();
        EXPECT_EQ(log.Count("There are conflicting definitions of the message: OnJointBreak"), c.definitionReports);
        EXPECT_EQ(log.Count("There are conflicting options of the message: OnJointBreak"), c.optionReports);
        // Both definitions share one number, which is why the count stays at 40 although the
        // registry holds one identifier more.
        EXPECT_EQ(second.messageID, kOnJointBreak.messageID);
        EXPECT_EQ(numbering.GetMessageCount(), 40);
        EXPECT_EQ(numbering.GetMessageParameterType(kOnJointBreak.messageID), kMessageParameterFloat);
    }
}

TEST_F(EngineMessages, AClassInheritsItsBasesHandlersAndKeepsItsOwn)
{
    const MessageHandler& handler = GetMessageHandler();
    TestMessageBase* base = Create<TestMessageBase>(kBaseClassID);
    TestMessageDerived* derived = Create<TestMessageDerived>(kDerivedClassID);
    ASSERT_TRUE(base && derived);

    MessageData mask = MessageData::FromInt(9);
    MessageData none;
    MessageData force = MessageData::FromFloat(2.5f);
    EXPECT_TRUE(handler.SendMessage(*derived, kDerivedClassID, kOnTransformChanged, mask)); // inherited
    EXPECT_TRUE(handler.SendMessage(*derived, kDerivedClassID, kOnLayersChanged, none)); // its own
    EXPECT_TRUE(handler.SendMessage(*derived, kDerivedClassID, kOnJointBreak, force));
    EXPECT_FALSE(handler.SendMessage(*derived, kDerivedClassID, kOnBecameVisible, none));
    EXPECT_EQ(derived->calls, (std::vector<std::string>{"base TransformChanged 9", "derived LayersChanged",
                                                        "derived JointBreak 2.500000"}));

    EXPECT_TRUE(handler.SendMessage(*base, kBaseClassID, kOnLayersChanged, none));
    EXPECT_FALSE(handler.SendMessage(*base, kBaseClassID, kOnJointBreak, force)); // nothing flows upwards
    EXPECT_EQ(base->calls, (std::vector<std::string>{"base LayersChanged"}));

    EXPECT_TRUE(handler.CanHandleMessage(derived, kDerivedClassID, kOnTransformChanged.messageID));
    EXPECT_FALSE(handler.CanHandleMessage(base, kBaseClassID, kOnJointBreak.messageID));
    // Placeholders register no handlers: a concrete collider handles nothing yet.
    EXPECT_FALSE(handler.HasClassSupport(CLASS_BoxCollider, kOnTransformChanged.messageID));
}

TEST_F(EngineMessages, AHandlerOfTheWrongParameterTypeIsReportedAndNeverCalled)
{
    // The 14 is kMismatchClassID. The line gives the handler's parameter type first, the bool, and
    // the message's own type second.
    EXPECT_EQ(CountInStartUpLog("The message: OnTransformChanged in the class with classID: 14 uses a parameter type "
                                "that is different from the message's parameter type: 100001 != 100000."),
              1);
    // The shorter text matches a report about any class, so this shows that the mismatch above is
    // the sole one.
    EXPECT_EQ(CountInStartUpLog("uses a parameter type that is different"), 1);
    const MessageHandler& handler = GetMessageHandler();
    EXPECT_FALSE(handler.HasClassSupport(kMismatchClassID, kOnTransformChanged.messageID));
    EXPECT_TRUE(handler.HasClassSupport(kMismatchClassID, kOnLevelWasLoaded.messageID));
    // Declared 0 (LayersChanged) and the message's own type (TransformChanged) are accepted.
    EXPECT_TRUE(handler.HasClassSupport(kBaseClassID, kOnTransformChanged.messageID));
    EXPECT_TRUE(handler.HasClassSupport(kBaseClassID, kOnLayersChanged.messageID));
}

TEST_F(EngineMessages, TheGenericHandlerTakesScriptMessagesTheObjectDefines)
{
    const MessageHandler& handler = GetMessageHandler();
    // Support is a property of the class: the generic handler covers messages that go to scripts,
    // before any object or list of methods exists. The messages in the next loop do not go to
    // scripts, so it does not cover them.
    for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnPreCull, &kOnLevelWasLoaded})
        EXPECT_TRUE(handler.HasClassSupport(kScriptHostClassID, message->messageID)) << message->messageName;
    for (const MessageIdentifier* message : {&kOnTransformChanged, &kOnLayersChanged, &kForceRecreateCollider})
        EXPECT_FALSE(handler.HasClassSupport(kScriptHostClassID, message->messageID)) << message->messageName;

    TestScriptHost* script = Create<TestScriptHost>(kScriptHostClassID);
    ASSERT_NE(script, nullptr);
    script->methods = {kOnCollisionEnter.messageID};
    // The answer needs both class support and the predicate. OnCollisionEnter has both, OnPreCull
    // fails the predicate, and OnTransformChanged already lacks class support.
    EXPECT_TRUE(handler.CanHandleMessage(script, kScriptHostClassID, kOnCollisionEnter.messageID));
    EXPECT_FALSE(handler.CanHandleMessage(script, kScriptHostClassID, kOnPreCull.messageID));
    EXPECT_FALSE(handler.CanHandleMessage(script, kScriptHostClassID, kOnTransformChanged.messageID));

    MessageData level = MessageData::FromInt(3);
    // OnLevelWasLoaded is not in methods, yet it is delivered: SendMessage goes by class support
    // and leaves asking HasMethod to the caller.
    EXPECT_TRUE(handler.SendMessage(*script, kScriptHostClassID, kOnLevelWasLoaded, level));
    EXPECT_FALSE(handler.SendMessage(*script, kScriptHostClassID, kOnTransformChanged, level));
    EXPECT_EQ(script->received, (std::vector<int32_t>{kOnLevelWasLoaded.messageID}));
}

// The bit table is as wide as the highest concrete class + 1, not the matrix;
// identifiers from files may lie anywhere.
TEST_F(EngineMessages, BitTableLookupsCheckTheirRange)
{
    const MessageHandler& handler = GetMessageHandler();
    EXPECT_EQ(handler.GetClassCount(), CLASS_ProceduralTexture + 1);
    const int32_t layers = kOnLayersChanged.messageID;
    for (int32_t classID :
         std::vector<int32_t>{CLASS_ProceduralTexture + 1, 199, 200, kBeyondMatrixClassID, -1, INT32_MIN})
        EXPECT_FALSE(handler.HasClassSupport(classID, layers)) << classID;
    // Message 39 is the last valid number and simply has no handler here; -1 and INT32_MAX are out
    // of range.
    for (int32_t messageID : {-1, 39, INT32_MAX})
        EXPECT_FALSE(handler.HasClassSupport(kBaseClassID, messageID)) << messageID;

    TestMessageBase* base = Create<TestMessageBase>(kBaseClassID);
    MessageData none;
    // The object is real in both calls. The first passes a class outside the table, the second a
    // message the class does not handle; both have to return without calling a handler, which the
    // empty list confirms.
    handler.HandleMessage(base, 199, layers, none);
    handler.HandleMessage(base, kBaseClassID, 39, none);
    EXPECT_FALSE(handler.CanHandleMessage(base, 199, layers));
    EXPECT_TRUE(base->calls.empty());

    // A class beyond the derived-from matrix was reported at start-up and derives from nothing.
    EXPECT_EQ(CountInStartUpLog("ms_MaxClassID < (--gRTTI.end ())->first + 1"), 1);
    // Even the question whether the class derives from itself is answered with false.
    EXPECT_FALSE(Object::IsDerivedFromClassID(kBeyondMatrixClassID, kBeyondMatrixClassID));
}

TEST_F(EngineMessages, HandlersForClassesBeyondTheStagingTableGrowIt)
{
    // A separate handler leaves the global tables alone. Numbering comes before the callbacks, and
    // since the registry is unchanged it gives the shared identifiers the same values again.
    MessageHandler handler;
    handler.AssignMessageIDs();
    handler.AddClassCallback(195, kOnBecameVisible, &TestMessageMismatch::Ignore, kMessageParameterNone);
    LogCapture log;
    // A negative identifier is reported and dropped; the class count checked below is unaffected
    // by it.
    handler.AddClassCallback(-3, kOnBecameVisible, &TestMessageMismatch::Ignore, kMessageParameterNone);
    EXPECT_EQ(log.Count("Message handlers cannot be registered for class identifier -3"), 1);
    handler.BuildMessageTables();
    // The handler for 195 raised the highest class, and the width is that plus one.
    EXPECT_EQ(handler.GetClassCount(), 196);
    EXPECT_TRUE(handler.HasClassSupport(195, kOnBecameVisible.messageID));
    EXPECT_FALSE(handler.HasClassSupport(195, kOnBecameInvisible.messageID));
}
