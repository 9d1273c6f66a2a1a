// Native messages reaching scripts on the running managed runtime: delivery
// through the player loop's hook, the console lines for a missing object and
// a missing receiver, a message a script posts during the pass, and the
// managed values made from each kind of argument, nesting limit included.

#include "PlatformDependent/iPhonePlayer/NativeMessageDelivery.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Velto::GameObject;

namespace
{
// Set once by StartScriptingEngine; the fixture finds its script classes through it.
MonoManager* gManager = nullptr;

// Called from managed code to post a message during delivery. The temporary strings live until the
// end of the full expression, so the c_str pointers are valid throughout the PostNativeMessage
// call.
void PostFromScript(MonoString* objectName, MonoString* methodName, MonoString* argument)
{
    PostNativeMessage(ScriptingStringToStdString(objectName).c_str(), ScriptingStringToStdString(methodName).c_str(),
                      ScriptingStringToStdString(argument).c_str());
}

void RegisterTestCalls()
{
    mono_add_internal_call("NativeMessageTestBridge::Post", reinterpret_cast<const void*>(&PostFromScript));
}

void StartScriptingEngine()
{
    // The static initializer runs once per process, so later tests reuse the running runtime and
    // the loaded assemblies. If the first start fails, started stays false and the assertion fails
    // again for later tests.
    static const bool started = [] {
        StartMonoRuntimeForTests(&RegisterTestCalls);
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        SetBaseFolder(TestDataFolder());
        gManager = CreateTestMonoManager({"VeltoEngine.dll", "VeltoEditorOnly.dll", "VeltoWebTestScripts.dll"});
        return gManager->ReloadAssemblies(gManager->GetAvailableAssemblyMask()) == MonoManager::kEverythingLoaded;
    }();
    ASSERT_TRUE(started);
}

class NativeMessageDelivery : public testing::Test
{
protected:
    void SetUp() override
    {
        StartScriptingEngine();
        const ScriptFrameManagersForTests managers = CreateScriptFrameManagersForTests();
        m_Time = managers.time;
        m_Calls = managers.calls;
        // Throws away lines left over from an earlier test, so that each test compares its own
        // lines.
        TakeLog();
    }
    // Removes the delivery hook first, then the test's objects, and last the managers that SetUp
    // made before them.
    void TearDown() override
    {
        UninstallNativeMessageDelivery();
        DestroyTestObjects(m_Objects);
        Object::Destroy(m_Calls);
        Object::Destroy(m_Time);
    }

    GameObject* NewGameObject(const char* name, bool active = true)
    {
        auto* go = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        go->SetName(name);
        // Recorded by instance ID, which is what TearDown uses to destroy the object.
        m_Objects.push_back(go->GetInstanceID());
        go->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
        // Activation comes after the Transform has been added. Scripts are added later by
        // AddScript, so on an active object they join one that is already active.
        if (active)
            go->Activate();
        return go;
    }

    void AddScript(GameObject& go, const char* className)
    {
        MonoScript* script = CreateScriptForClass(gManager->FindClass("", className));
        ASSERT_NE(script, nullptr) << className;
        m_Objects.push_back(script->GetInstanceID());
        std::string error;
        EXPECT_NE(AddComponentWithRequirements(go, CLASS_MonoBehaviour, script, &error), nullptr) << error;
    }

    // The lines the receivers logged since the last call.
    std::string TakeLog()
    {
        return ScriptingStringToStdString(reinterpret_cast<MonoString*>(CallLogMethod("Take", nullptr)));
    }

    std::string Describe(MonoObject* value)
    {
        void* arguments[1] = {value};
        return ScriptingStringToStdString(reinterpret_cast<MonoString*>(CallLogMethod("Describe", arguments)));
    }

    // Looks the method up by name and parameter count: a null arguments pointer means none,
    // otherwise one. If the class or method is missing, the test is marked as failed and the
    // result is null, so nothing is invoked through a null method.
    MonoObject* CallLogMethod(const char* name, void** arguments)
    {
        MonoClass* log = gManager->FindClass("", "NativeMessageLog");
        MonoMethod* method = log ? mono_class_get_method_from_name(log, name, arguments ? 1 : 0) : nullptr;
        EXPECT_NE(method, nullptr) << name;
        return method ? CallStaticMonoMethod(method, arguments) : nullptr;
    }

    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    std::vector<int32_t> m_Objects;
};

TEST_F(NativeMessageDelivery, TheFrameHookDeliversToEveryScriptOfTheObject)
{
    GameObject* receiver = NewGameObject("Receiver");
    AddScript(*receiver, "NativeMessageReceiver");
    AddScript(*receiver, "SecondNativeMessageReceiver");
    // Drops anything the scripts logged while they were being added.
    TakeLog();

    PostNativeMessage("Receiver", "OnText", "hello");
    PostNativeMessage("Receiver", "OnText", nullptr);
    PostNativeMessage("Nobody", "OnText", "lost");
    PostNativeMessage(nullptr, "OnText", "lost");
    PostNativeMessage("Receiver", "Missing", "dropped");
    PostNativeMessage("Receiver", "PostAnother", "go");
    // Posting just queues: no script has run yet, and nothing is delivered until the hook is
    // called below.
    EXPECT_EQ(TakeLog(), "");

    InstallNativeMessageDelivery();
    testing::internal::CaptureStdout();
    GetFrameHooks<NativeMessageFrameHooks>().DeliverNativeMessages();
    const std::string console = testing::internal::GetCapturedStdout();

    // Each message reaches both scripts before the next one starts, and a null argument arrives as
    // empty text. The message that PostAnother posts is delivered in this same pass, after the
    // ones already queued. "Missing" leaves no line here, only one on the console.
    EXPECT_EQ(TakeLog(), "OnText 'hello'\n"
                         "Second hello\n"
                         "OnText ''\n"
                         "Second \n"
                         "PostAnother go\n"
                         "OnText 'posted during delivery'\n"
                         "Second posted during delivery\n");
    EXPECT_NE(console.find("SendMessage: object Nobody not found!\n"), std::string::npos) << console;
    // The null object name is printed as empty text, which is why there are two spaces.
    EXPECT_NE(console.find("SendMessage: object  not found!\n"), std::string::npos) << console;
    EXPECT_NE(console.find("SendMessage: object Receiver does not have receiver for function Missing!\n"),
              std::string::npos)
        << console;
    // Messages that could not be delivered are removed as well, not kept for the next frame.
    EXPECT_EQ(GetNativeMessageQueue().GetCount(), 0);
}

TEST_F(NativeMessageDelivery, InactiveObjectsReceiveNothing)
{
    GameObject* sleeper = NewGameObject("Sleeper", false);
    AddScript(*sleeper, "NativeMessageReceiver");
    TakeLog();
    // Two routes are checked. Sending straight to the inactive object returns false; going through
    // the queue, the lookup by name does not find it, so the console says the object is missing
    // rather than its receiver.
    EXPECT_FALSE(SendScriptMessage(*sleeper, "OnText", MakeScriptingArgument(NativeMessageArgument("zzz"))));

    testing::internal::CaptureStdout();
    PostNativeMessage("Sleeper", "OnText", "zzz");
    // This test does not install the hook, so it drives the queue with a dispatcher of its own.
    ScriptNativeMessageDispatcher dispatcher;
    DeliverNativeMessages(GetNativeMessageQueue(), dispatcher);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("SendMessage: object Sleeper not found!\n"), std::string::npos) << console;
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(NativeMessageDelivery, ArgumentsBecomeManagedValuesByType)
{
    auto integer = [](int32_t value) {
        NativeMessageArgument argument;
        argument.type = NativeMessageArgument::kInteger;
        argument.integer = value;
        return argument;
    };
    auto real = [](float value) {
        NativeMessageArgument argument;
        argument.type = NativeMessageArgument::kReal;
        argument.real = value;
        return argument;
    };
    auto array = [](std::vector<NativeMessageArgument> elements) {
        NativeMessageArgument argument;
        argument.type = NativeMessageArgument::kArray;
        argument.elements = std::move(elements);
        return argument;
    };
    // n arrays around the value.
    auto nested = [&](int n, NativeMessageArgument inner) {
        // Each turn wraps the previous result in a one-element array, so nested(2, x) is [[x]] and
        // n = 0 gives back the value itself.
        for (int i = 0; i < n; ++i)
            inner = array({inner});
        return inner;
    };
    // Built from text so that its type is text, then given a default NativeString. This is text
    // with no value, described as an empty string, unlike an argument without a type, which
    // becomes null.
    NativeMessageArgument noText("x");
    noText.text = NativeString();

    // The two deep rows mark the nesting limit: inside nine arrays the integer 5 is still
    // converted, while inside ten the arrays are made but the innermost value becomes null. The
    // fractions 1.5 and 2.5 are exact in binary, so their text form has no rounding to allow for.
    struct Case
    {
        const char* name;
        NativeMessageArgument argument;
        std::string described;
    } cases[] = {
        {"integer", integer(-7), "Int32:-7"},
        {"real", real(1.5f), "Single:1.5"},
        {"text", NativeMessageArgument("caf\xc3\xa9"), "String:caf\xc3\xa9"},
        {"absent text", noText, "String:"},
        {"array", array({integer(1), NativeMessageArgument("a"), array({real(2.5f)}), NativeMessageArgument()}),
         "[Int32:1,String:a,[Single:2.5],null]"},
        {"nine arrays deep", nested(9, integer(5)), "[[[[[[[[[Int32:5]]]]]]]]]"},
        {"ten arrays deep", nested(10, integer(5)), "[[[[[[[[[[null]]]]]]]]]]"},
        {"none", NativeMessageArgument(), "null"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(MakeScriptingArgument(c.argument)), c.described);
    }

    GameObject* receiver = NewGameObject("Receiver");
    AddScript(*receiver, "NativeMessageReceiver");
    TakeLog();
    // The result tells whether a script had the method: OnValue exists and logs its argument,
    // while NoSuchMethod gives false and adds no line to the log.
    EXPECT_TRUE(SendScriptMessage(*receiver, "OnValue", MakeScriptingArgument(integer(3))));
    EXPECT_FALSE(SendScriptMessage(*receiver, "NoSuchMethod", nullptr));
    EXPECT_EQ(TakeLog(), "OnValue Int32:3\n");
}
} // namespace
