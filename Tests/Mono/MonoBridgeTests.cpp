// The runtime started with the engine assembly and the test scripts loaded:
// start-up, the class tables, invocation, twins, raising and exception logging.

#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Static storage, so the raise in Probe_RaiseLongMessage leaves behind no heap memory or large
// stack frame. The last byte is reserved for the terminator, which makes 7999 the longest message
// it can hold.
char gLongMessage[8000];

// Called from the BindingProbe script class as native code, to show that an exception raised here
// reaches the script's own catch block with its formatted text.
void Probe_RaiseUndefinedTag(MonoString* name)
{
    // The name is copied to a plain array because the text must outlive the std::string below. A
    // name longer than 255 bytes is cut by snprintf.
    char text[256];
    {
        // The inner block destroys this string before the raise. Control doesn't return here
        // afterwards, so a C++ object still alive at that point could miss its destructor and
        // leak.
        const std::string utf8 = ScriptingStringToStdString(name);
        std::snprintf(text, sizeof(text), "%s", utf8.c_str());
    }
    RaiseVeltoException("Tag: %s is not defined!", text);
}

// Raises a message of exactly the requested length, so the script can measure how much of it
// arrives.
void Probe_RaiseLongMessage(int length)
{
    // A length of 8000 would put the terminator one past the end of the buffer, so it, anything
    // larger and anything negative give an empty message instead.
    if (length < 0 || length >= static_cast<int>(sizeof(gLongMessage)))
        length = 0;
    std::memset(gLongMessage, 'x', static_cast<size_t>(length));
    gLongMessage[length] = '\0';
    // The text goes through "%s" and not as the format itself, so its content is never parsed for
    // conversions.
    RaiseVeltoException("%s", gLongMessage);
}

// Binds the native probes to the extern methods the scripts declare. SetUp hands this function to
// the runtime's start-up, so the bindings exist before a test calls a script.
void RegisterProbeInternalCalls()
{
    // The runtime looks internal calls up by the "Class::Method" string, so this must match the
    // script's declaration exactly. The C++ signature must match too, since the cast removes type
    // checking.
    mono_add_internal_call("BindingProbe::RaiseUndefinedTag", reinterpret_cast<const void*>(&Probe_RaiseUndefinedTag));
    mono_add_internal_call("BindingProbe::RaiseLongMessage", reinterpret_cast<const void*>(&Probe_RaiseLongMessage));
}

// What the one shared load produced, kept so that any test can look at it later without loading
// again.
struct LoadedRuntime
{
    MonoManager* manager = nullptr;
    // Starts as a failure value, so a load that never ran can't pass the check in SetUp.
    MonoManager::AssemblyLoadResult result = MonoManager::kFailedLoadingEngineAssembly;
    std::vector<LogCapture::Entry> loadLog;
};

// Loads the assemblies on the first call and returns the same record on each later one. The
// runtime must already be running, which SetUp sees to.
LoadedRuntime& Runtime()
{
    // A function-local static runs its initialiser once per process. Loading per test would log
    // the repeated-reload error and drop the twins made so far, as the last test shows.
    static LoadedRuntime runtime = [] {
        LoadedRuntime loaded;
        SetBaseFolder(TestDataFolder());
        // Opened before the manager is created, so messages from its creation are recorded along
        // with those from loading.
        LogCapture capture;
        loaded.manager = CreateTestMonoManager();
        loaded.result = loaded.manager->ReloadAssemblies(loaded.manager->GetAvailableAssemblyMask());
        // The entries are copied out because the capture ends when this lambda returns.
        loaded.loadLog = capture.Entries();
        return loaded;
    }();
    return runtime;
}

// Fixture shared by the tests below. It gives each of them the one loaded manager and short ways
// to find script classes, call their static methods and read results.
class MonoBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Runtime(), whose first call loads assemblies into the running runtime.
        // It runs before every test, so repeated calls have to be harmless.
        StartMonoRuntimeForTests(&RegisterProbeInternalCalls);
        manager = Runtime().manager;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a half-loaded runtime.
        ASSERT_EQ(Runtime().result, MonoManager::kEverythingLoaded);
    }

    // The test scripts declare their classes outside any namespace, hence the empty one.
    MonoClass* ScriptClass(const char* name) { return manager->FindClass("", name); }
    // A parameter count of -1 matches any overload by name. Pass the count where overloads could
    // differ. A missing class gives null, as a missing method does.
    MonoMethod* ScriptMethod(const char* klass, const char* method, int parameters = -1)
    {
        MonoClass* c = ScriptClass(klass);
        return c ? mono_class_get_method_from_name(c, method, parameters) : nullptr;
    }
    // Arguments follow the runtime's invoke convention: a value type is passed as a pointer to the
    // value, a reference type as the object pointer itself. Null comes back when the method is
    // missing, which also records a test failure, but also when the script throws.
    MonoObject* CallStatic(const char* klass, const char* method, void** arguments, int parameters)
    {
        MonoMethod* m = ScriptMethod(klass, method, parameters);
        EXPECT_NE(m, nullptr) << klass << "." << method;
        return m ? CallStaticMonoMethod(m, arguments) : nullptr;
    }
    // The cast is unchecked, so the called method must return a string. A null result reads as an
    // empty string.
    std::string StringResult(MonoObject* result)
    {
        return ScriptingStringToStdString(reinterpret_cast<MonoString*>(result));
    }
    bool BoolResult(MonoObject* result) { return ScriptingBooleanValue(result); }
    MonoObject* NewReceiver(const char* klass = "Receiver")
    {
        MonoObject* object = NewManagedObject(ScriptClass(klass));
        // Runs the parameterless constructor, so a class passed to this helper needs to have one.
        mono_runtime_object_init(object);
        return object;
    }

    MonoManager* manager = nullptr;
};

// The caller owns the object and ends it with Object::Destroy, which also unlinks any managed
// twin.
Transform* NewTransform()
{
    Object* object = Object::CreateByClassID(CLASS_Transform, 0, &GetDefaultAllocator(), kCreateObjectDefault);
    return static_cast<Transform*>(object);
}
} // namespace

// Checks the state the other tests rely on: the printed path, the image slots, the name lookups
// and a silent first load.
TEST_F(MonoBridgeTest, StartUpPrintsThePathsAndLoadsEngineAndScriptsWithoutComplaint)
{
    EXPECT_NE(MonoStartupOutput().find("Mono path[0] = '" + TestManagedFolder() + "'\n"), std::string::npos)
        << MonoStartupOutput();
    EXPECT_TRUE(IsMonoRuntimeRunning());
    EXPECT_NE(manager->GetScriptImage(0), nullptr);
    // Slot 1 has no image, yet the test scripts stay at index 2. Indices are fixed positions and
    // aren't closed up when an assembly is absent.
    EXPECT_EQ(manager->GetScriptImage(1), nullptr);
    EXPECT_NE(manager->GetScriptImage(2), nullptr);
    // The reverse lookups, by image and by file name, must agree with the slot the image was read
    // from.
    EXPECT_EQ(manager->GetAssemblyIndexOfImage(manager->GetScriptImage(2)), 2);
    EXPECT_EQ(manager->GetAssemblyIndexByName("VeltoTestScripts.dll"), 2);
    EXPECT_EQ(GetManagerOrNull(kMonoManager), manager);
    // Every required class and method exists, and the float check passed.
    for (const LogCapture::Entry& entry : Runtime().loadLog)
        ADD_FAILURE() << "logged while loading: " << entry.message;
    const CommonScriptingClasses& common = manager->GetCommonClasses();
    EXPECT_NE(common.invokeMember, nullptr);
    EXPECT_NE(common.postprocessStacktrace, nullptr);
    EXPECT_EQ(common.monoBehaviour, manager->FindEngineClass("MonoBehaviour"));
}

// Each native class identifier must resolve to some managed class. Where there is no class of the
// same name, the search climbs the native hierarchy until an ancestor has one.
TEST_F(MonoBridgeTest, NativeClassesMapToTheirNamesakeOrTheNearestAncestorWithOne)
{
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Transform), manager->FindEngineClass("Transform"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Object), manager->FindEngineClass("Object"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Rigidbody), manager->FindEngineClass("Rigidbody"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Texture2D), manager->FindEngineClass("Texture2D"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_MeshRenderer), manager->FindEngineClass("MeshRenderer"));
    // No managed Cubemap, ParticleRenderer, ParticleAnimator or TimeManager: Texture2D, Renderer,
    // Component, Object stand in (Renderer abstract, as its native namesake is).
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Cubemap), manager->FindEngineClass("Texture2D"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_ParticleRenderer), manager->FindEngineClass("Renderer"));
    EXPECT_EQ(manager->GetClassForClassID(CLASS_ParticleAnimator), manager->FindEngineClass("Component"));
    // A twin may be of an abstract managed class: the runtime makes it without a constructor.
    Object* renderer = Object::CreateByClassID(CLASS_ParticleRenderer, 0, &GetDefaultAllocator(), kCreateObjectDefault);
    ASSERT_NE(renderer, nullptr);
    MonoObject* twin = ObjectToScriptingObject(renderer);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(mono_object_get_class(twin), manager->FindEngineClass("Renderer"));
    // The link must work in both directions: the twin is of class Renderer, but it leads back to
    // the ParticleRenderer object it was made for.
    EXPECT_EQ(ManagedObjectToNative(twin), renderer);
    Object::Destroy(renderer);
    EXPECT_EQ(manager->GetClassForClassID(CLASS_TimeManager), manager->FindEngineClass("Object"));
    EXPECT_NE(manager->GetVTableForClassID(CLASS_Transform), nullptr);
    EXPECT_EQ(manager->FindClassInAssembly("VeltoTestScripts.dll", "", "Thrower"), ScriptClass("Thrower"));
    // System assemblies are found by bare name, without the ".dll" used for the script assembly.
    EXPECT_EQ(manager->FindClassInAssembly("mscorlib", "System", "String"), mono_get_string_class());
    // The reverse mapping isn't by name alone: ScriptableObject reports the identifier of
    // MonoBehaviour. A script class with no engine class behind it reports -1.
    EXPECT_EQ(GetEngineClassIDForScriptingClass(manager->FindEngineClass("ScriptableObject")), CLASS_MonoBehaviour);
    EXPECT_EQ(GetEngineClassIDForScriptingClass(ScriptClass("Receiver")), -1);
}

// Native code copies these managed records as raw blocks and reads handle
// classes' first field, so each managed layout must be the native one.
TEST_F(MonoBridgeTest, ManagedRecordsHaveTheLayoutsNativeCodeReads)
{
    // One expected layout: the total size plus the position of one field. A class with several
    // fields worth pinning gets several rows, as Event does.
    struct Row
    {
        const char* className;
        size_t size; // of the value, or of a class's fields after the object header
        const char* field;
        size_t offset;
    };
    // A late field is a good probe, because adding or widening a field before it moves its offset.
    // In Matrix4x4, m33 is the sixteenth float, so it must start at 15 * 4 = 60.
    const Row rows[] = {
        {"Vector2", sizeof(Vector2f), "y", offsetof(Vector2f, y)},
        {"Vector3", sizeof(Vector3f), "z", offsetof(Vector3f, z)},
        {"Vector4", sizeof(Vector4f), "w", 12},
        {"Quaternion", sizeof(Quaternionf), "w", offsetof(Quaternionf, w)},
        {"Matrix4x4", sizeof(Matrix4x4f), "m33", 60},
        {"Rect", sizeof(Rectf), "m_Height", offsetof(Rectf, height)},
        {"Ray", 2 * sizeof(Vector3f), "m_Direction", sizeof(Vector3f)},
        {"Color", sizeof(ColorRGBAf), "a", offsetof(ColorRGBAf, a)},
        {"Color32", sizeof(ColorRGBA32), "a", 3},
        {"Bounds", sizeof(AABB), "m_Extent", offsetof(AABB, m_Extent)},
        {"BoneWeight", sizeof(BoneInfluence), "m_BoneIndex0", offsetof(BoneInfluence, boneIndex)},
        {"Keyframe", 16, "m_OutTangent", 12},
        {"LayerMask", 4, "m_Mask", 0},
        {"Particle", 60, "m_Color", 44},
        {"Resolution", 16, "m_Reserved", 12},
        {"JointSpring", 12, "targetPosition", 8},
        {"SoftJointLimit", 16, "damper", 12},
        // The hit record of 64-bit native code: the collider reference last.
        {"RaycastHit", 48, "m_Collider", 40},
        {"Touch", sizeof(Touch), "m_Phase", offsetof(Touch, phase)},
        {"Event", sizeof(InputEvent), "m_KeyCode", offsetof(InputEvent, keyCode)},
        {"Event", sizeof(InputEvent), "m_CommandName", offsetof(InputEvent, commandName)},
        {"Object", 2 * sizeof(void*), "m_CachedNativeObject", sizeof(void*)},
        {"WWW", sizeof(void*), "m_Ptr", 0},
        {"AsyncOperation", sizeof(void*), "m_Ptr", 0},
        {"Coroutine", sizeof(void*), "m_Ptr", 0},
        {"AnimationCurve", sizeof(void*), "m_Ptr", 0},
        {"AnimationEvent", sizeof(void*) + sizeof(int32_t), "m_Ptr", 0},
        // The pointer first, then the settings Internal_ApplyToCache reads by name.
        {"GUIStyle", 176, "m_Ptr", 0},
        // The pointer first, then the focusable ids of the pass.
        {"IDList", 2 * sizeof(void*), "m_Ptr", 0},
        {"iPhoneKeyboard", sizeof(void*), "m_Ptr", 0},
        {"NativeTrackedObject", sizeof(void*), "m_Ptr", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.className);
        MonoClass* klass = manager->FindEngineClass(row.className);
        ASSERT_NE(klass, nullptr);
        const bool isValue = mono_class_is_valuetype(klass);
        uint32_t alignment = 0;
        // A value type's size excludes the object header, while a class's instance size includes
        // it. Subtracting the header makes both comparable with the row.
        const size_t size =
            isValue ? mono_class_value_size(klass, &alignment) : mono_class_instance_size(klass) - sizeof(MonoObject);
        // A class's instance size is rounded up to a word.
        EXPECT_EQ(size, isValue ? row.size : (row.size + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*));
        MonoClassField* field = mono_class_get_field_from_name(klass, row.field);
        ASSERT_NE(field, nullptr) << row.field;
        // The runtime counts field offsets from the start of the object, even for value types, so
        // the header comes off in both cases.
        EXPECT_EQ(mono_field_get_offset(field) - sizeof(MonoObject), row.offset) << row.field;
    }
}

// An uncaught script exception must be logged once, with type and message as the entry. The source
// location is checked in the console text instead.
TEST_F(MonoBridgeTest, ScriptExceptionIsOneEntryWithTheScriptsFileAndLine)
{
    LogCapture capture;
    testing::internal::CaptureStdout();
    // The exception doesn't reach native code: the call logs it and returns null.
    EXPECT_EQ(CallStatic("Thrower", "Throw", nullptr, 0), nullptr);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::vector<LogCapture::Entry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u) << console;
    EXPECT_EQ(entries[0].type, kLogTypeException);
    EXPECT_EQ(entries[0].message, "InvalidOperationException: thrown by a script");
    // The line number is that of the throw statement in TestScripts.cs, so adding or removing
    // lines above it there breaks this test and the nested one.
    EXPECT_NE(console.find("Filename: Tests/Mono/Scripts/TestScripts.cs Line: 11)"), std::string::npos) << console;
}

// A wrapped exception should lead the reader to its cause, so the entry names the inner exception
// and the outer one shows up only as a "Rethrow as" line after the inner trace.
TEST_F(MonoBridgeTest, NestedExceptionsDescribeTheInnermostAndListItsTraceFirst)
{
    LogCapture capture;
    testing::internal::CaptureStdout();
    CallStatic("Thrower", "ThrowNested", nullptr, 0);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(capture.Size(), 1u);
    EXPECT_EQ(capture.Entries()[0].message, "InvalidOperationException: thrown by a script");
    const size_t inner = console.find("Thrower.Throw");
    const size_t rethrow = console.find("Rethrow as ApplicationException: outer");
    EXPECT_NE(inner, std::string::npos) << console;
    EXPECT_NE(rethrow, std::string::npos) << console;
    EXPECT_LT(inner, rethrow) << console;
    EXPECT_NE(console.find("Line: 11)"), std::string::npos) << console;

    // A new capture, so that the count covers only the next call.
    LogCapture blank;
    testing::internal::CaptureStdout();
    CallStatic("Thrower", "ThrowBlankMessage", nullptr, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(blank.Size(), 1u);
    // With a blank message the entry is the type name alone, without a trailing colon.
    EXPECT_EQ(blank.Entries()[0].message, "InvalidOperationException");
}

// Feeds raw runtime traces to the postprocessor. The expected form drops "at" and the offset in
// brackets, and puts the location, if there is a real one, in "(at file:line)".
TEST_F(MonoBridgeTest, PostprocessingTurnsRuntimeFramesIntoLocations)
{
    struct Case
    {
        const char* raw;
        const char* processed;
    };
    // Frames whose file is in angle brackets have no source and keep only the method. Backslashes
    // become slashes. In the InvokeMember case Game.Later vanishes too: the trace ends at the
    // engine's reflective call, not just without it.
    const Case cases[] = {
        {"  at Game.Bike.Crash (System.Int32 speed) [0x0000c] in /src/Game/Bike.cs:42 \n",
         "Game.Bike.Crash (System.Int32 speed) (at /src/Game/Bike.cs:42)\n"},
        {"  at Game.Bike.Crash () [0x00000] in <7a3b9cd2e4f14c27a1b8c0d3e5f60718>:0 \n", "Game.Bike.Crash ()\n"},
        {"  at Game.Bike.Crash () [0x00000] in <filename unknown>:0 \n", "Game.Bike.Crash ()\n"},
        {"  at Game.Bike.Crash () [0x00001] in C:\\proj\\Bike.cs:7 \n", "Game.Bike.Crash () (at C:/proj/Bike.cs:7)\n"},
        // Runtime wrappers and the engine's own reflective call are dropped.
        {"  at (wrapper managed-to-native) System.Reflection.RuntimeMethodInfo.InternalInvoke(object)\n"
         "  at Game.Bike.Crash () [0x00001] in /src/Bike.cs:7 \n",
         "Game.Bike.Crash () (at /src/Bike.cs:7)\n"},
        {"  at Game.Bike.Crash () [0x00001] in /src/Bike.cs:7 \n"
         "  at VeltoEngine.SetupCoroutine.InvokeMember (System.Object b) [0x00010] in /e/SetupCoroutine.cs:20 \n"
         "  at Game.Later () [0x00001] in /src/Later.cs:1 \n",
         "Game.Bike.Crash () (at /src/Bike.cs:7)\n"},
        // Of consecutive system frames only the last stays.
        {"  at System.A.B () [0x00001] in <aa>:0 \n  at System.C.D () [0x00001] in <bb>:0 \n"
         "  at Game.E () [0x00001] in /src/E.cs:3 \n",
         "System.C.D ()\nGame.E () (at /src/E.cs:3)\n"},
        {"--- End of inner exception stack trace ---\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        std::string processed;
        PostprocessStackTrace(c.raw, processed);
        EXPECT_EQ(processed, c.processed) << c.raw;
    }
}

// The file and line reported for an entry come from the first frame inside the project. A relative
// path counts as inside, as does an absolute one under the base folder. If no frame qualifies, the
// first frame with a location is used.
TEST_F(MonoBridgeTest, FileAndLinePreferTheProjectsFrames)
{
    struct Case
    {
        const char* stack;
        const char* file;
        int32_t line;
    };
    const std::string base = GetBaseFolder();
    // This string has to outlive the table, which stores only its character pointer.
    const std::string inProject = "A:B() (at " + base + "/Scripts/A.cs:5)\n";
    // A null file stands for the path under the base folder, known only at run time. The last two
    // stacks have no complete location, so they must give an empty file and line -1.
    const Case cases[] = {
        {"A:B() (at /engine/Debug.cs:12)\nC:D() (at Scripts/Player.cs:34)\n", "Scripts/Player.cs", 34},
        {"A:B() (at /engine/Debug.cs:12)\nC:D() (at /other/Player.cs:34)\n", "/engine/Debug.cs", 12},
        {inProject.c_str(), nullptr, 5},
        {"A:B()\n", "", -1},
        {"A:B() (at nowhere", "", -1},
    };
    for (const Case& c : cases)
    {
        std::string file;
        int32_t line = -1;
        ExtractFileAndLine(c.stack, line, file);
        EXPECT_EQ(file, c.file ? std::string(c.file) : base + "/Scripts/A.cs") << c.stack;
        EXPECT_EQ(line, c.line) << c.stack;
    }
}

// Follows one native object and its managed twin from creation to destruction, including how
// scripts see equality at each stage.
TEST_F(MonoBridgeTest, TwinIsMadeOnceAndADestroyedObjectEqualsNull)
{
    Transform* transform = NewTransform();
    MonoObject* twin = ObjectToScriptingObject(transform);
    ASSERT_NE(twin, nullptr);
    // A second request must return the same managed object, otherwise script references to one
    // native object would differ.
    EXPECT_EQ(ObjectToScriptingObject(transform), twin);
    EXPECT_EQ(mono_object_get_class(twin), manager->FindEngineClass("Transform"));
    EXPECT_EQ(AsManagedEngineObject(twin)->instanceID, transform->GetInstanceID());
    EXPECT_EQ(ManagedObjectToNative(twin), transform);
    EXPECT_EQ(InstanceIDToScriptingObject(transform->GetInstanceID()), twin);
    // Identifier 0 means no object, so it gives null and not a new wrapper.
    EXPECT_EQ(InstanceIDToScriptingObject(0), nullptr);

    // A second wrapper for the same object loses to the first.
    MonoObject* late = InstantiateScriptingWrapperForClassID(CLASS_Transform);
    // Connecting returns the wrapper that is in force. Callers must use this result and not the
    // wrapper they passed in.
    EXPECT_EQ(ConnectScriptingWrapper(late, transform), twin);
    // Another wrapper naming the same identifier, pointer unset, compares equal.
    AsManagedEngineObject(late)->instanceID = transform->GetInstanceID();
    void* pair[] = {twin, late};
    EXPECT_TRUE(BoolResult(CallStatic("BindingProbe", "AreEqual", pair, 2)));
    void* one[] = {twin};
    EXPECT_FALSE(BoolResult(CallStatic("BindingProbe", "IsNull", one, 1)));

    Object::Destroy(transform);
    // Destroying the native object clears the twin's pointer, but the managed object stays while
    // something refers to it. Reading its fields here is therefore still valid.
    EXPECT_EQ(AsManagedEngineObject(twin)->cachedNativeObject, nullptr);
    // The same reference that was not null before is now null to the script, through the
    // overloaded comparison and not because the reference changed.
    EXPECT_TRUE(BoolResult(CallStatic("BindingProbe", "IsNull", one, 1)));
    EXPECT_TRUE(BoolResult(CallStatic("BindingProbe", "AreEqual", pair, 2)));
    EXPECT_TRUE(CompareBaseObjects(twin, nullptr));

    // Script components get their twin from their script, never here.
    Object* behaviour = Object::CreateByClassID(CLASS_MonoBehaviour, 0, &GetDefaultAllocator(), kCreateObjectDefault);
    EXPECT_EQ(ObjectToScriptingObject(behaviour), nullptr);
    Object::Destroy(behaviour);
}

// Covers the handle's path from strong to weak and back around a collection.
TEST_F(MonoBridgeTest, TwinsSurviveTheCollectionWhileTheirObjectLives)
{
    Transform* transform = NewTransform();
    MonoObject* twin = ObjectToScriptingObject(transform);
    Object::WeakenScriptingHandle(transform);
    // While the handle is weak the cached twin reads as null, so native code can't pick up an
    // object that the collector may be about to free.
    EXPECT_EQ(transform->GetCachedScriptingObject(), nullptr);
    mono_gc_collect(mono_gc_max_generation());
    // The test still holds the twin on its stack, so it survives and links again.
    EXPECT_TRUE(Object::StrengthenScriptingHandle(transform));
    EXPECT_EQ(transform->GetCachedScriptingObject(), twin);
    EXPECT_EQ(ObjectToScriptingObject(transform), twin);
    // Destroying after the relink shows that the restored link is complete: the twin's pointer is
    // cleared just as for an object that was never weakened.
    Object::Destroy(transform);
    EXPECT_EQ(AsManagedEngineObject(twin)->cachedNativeObject, nullptr);
}

// Both probes raise in native code, and the script catches the exception and returns what it found
// in it.
TEST_F(MonoBridgeTest, RaisedVeltoExceptionIsCaughtByTheScriptWithItsMessage)
{
    void* name[] = {CreateScriptingString("Foo")};
    EXPECT_EQ(StringResult(CallStatic("BindingProbe", "CatchUndefinedTag", name, 1)), "Tag: Foo is not defined!");
    // Messages are cut at 5119 characters.
    for (int length : {100, 5119, 5120, 7000})
    {
        int32_t value = length;
        void* arguments[] = {&value};
        MonoObject* result = CallStatic("BindingProbe", "CatchLongMessageLength", arguments, 1);
        ASSERT_NE(result, nullptr);
        // The script returns an int, which arrives boxed and has to be unboxed before it can be
        // compared.
        EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(result)), std::min(length, 5119)) << length;
    }
}

// Covers how a single object argument is matched to a script method's parameter, then each way
// such a call can be refused.
TEST_F(MonoBridgeTest, ScriptMethodArgumentsFitOrGoThroughReflection)
{
    MonoObject* receiver = NewReceiver("DerivedReceiver");
    MonoClass* klass = mono_object_get_class(receiver);
    auto call = [&](const char* method, MonoObject* argument) {
        return StringResult(InvokeMethodByNameChecked(receiver, method, argument, nullptr));
    };
    int32_t seven = 7;
    // These calls take managed objects and not raw value pointers, so the int must be boxed first.
    MonoObject* boxedInt = mono_value_box(mono_domain_get(), mono_get_int32_class(), &seven);
    EXPECT_EQ(call("TakeInt", boxedInt), "int 7");
    // int into a float parameter: reflection converts it.
    EXPECT_EQ(call("TakeFloat", boxedInt), "float 7");
    EXPECT_EQ(call("TakeString", reinterpret_cast<MonoObject*>(CreateScriptingString("x"))), "string x");
    // A surplus argument is dropped when the method takes none, whereas too few arguments are an
    // error, as shown below.
    EXPECT_EQ(call("TakeNothing", boxedInt), "nothing");
    EXPECT_EQ(call("Hidden", boxedInt), "hidden 7");
    MonoMethod* staticMethod = ScriptMethod("Receiver", "StaticTakeFloat", 1);
    EXPECT_EQ(
        StringResult(InvokeScriptMethodChecked(ScriptClass("Receiver"), nullptr, staticMethod, boxedInt, nullptr)),
        "static float 7");

    // The six refused calls below must each return null and add one message. The expected list is
    // in the same order, so keep the two in step.
    LogCapture capture;
    EXPECT_EQ(InvokeMethodByNameChecked(receiver, "TakeTwo", boxedInt, nullptr), nullptr);
    EXPECT_EQ(InvokeMethodByNameChecked(receiver, "TakeInt", nullptr, nullptr), nullptr);
    EXPECT_EQ(InvokeMethodByNameChecked(receiver, "Missing", nullptr, nullptr), nullptr);
    EXPECT_EQ(InvokeMethodByNameChecked(nullptr, "TakeInt", nullptr, nullptr), nullptr);
    EXPECT_EQ(InvokeScriptMethodChecked(nullptr, nullptr, staticMethod, boxedInt, nullptr), nullptr);
    EXPECT_EQ(CallStaticMethodByNameLogged("NoSuchClass", "Run", nullptr), nullptr);
    // Each entry is one two-line message, written as two literals.
    const std::vector<std::string> expected = {
        "Failed to call function TakeTwo of class DerivedReceiver\n" // NOLINT(bugprone-suspicious-missing-comma)
        "Calling function TakeTwo with 1 parameter but the function requires 2.",
        "Failed to call function TakeInt of class DerivedReceiver\n"
        "Calling function TakeInt with no parameters but the function requires 1.",
        "Failed to call function because it was null",
        "Failed to call function TakeInt because the instance was null",
        "Failed to call function StaticTakeFloat because the class was null",
        "Couldn't call method Run because the class NoSuchClass couldn't be found.",
    };
    const std::vector<LogCapture::Entry> entries = capture.Entries();
    // Fatal, so the loop below can't index past the recorded entries.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(entries[i].message, expected[i]);
    (void)klass;
}

// Round trips between UTF-8 and managed strings, with ASCII and with multi-byte text, then arrays
// built from native buffers.
TEST_F(MonoBridgeTest, StringsConvertBothWays)
{
    const std::string ascii(300, 'a');
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would otherwise become part of \x9F.
    const std::string mixed = "Gr\xC3\xBC\xC3\x9F"
                              "e";
    EXPECT_EQ(ScriptingStringToStdString(CreateScriptingString(ascii.c_str())), ascii);
    EXPECT_EQ(ScriptingStringToStdString(CreateScriptingString(mixed.c_str())), mixed);
    // A single bad byte empties the whole string; the valid text around it isn't kept.
    EXPECT_EQ(ScriptingStringToStdString(CreateScriptingString("bad \xFF byte")), "");
    EXPECT_EQ(ScriptingStringToStdString(nullptr), "");
    const int32_t values[] = {3, 1, 4};
    MonoArray* array = CreateScriptingArrayFromBuffer(values, 3, mono_get_int32_class());
    ASSERT_EQ(GetScriptingArrayLength(array), 3);
    EXPECT_EQ(mono_array_get(array, int32_t, 2), 4);
    EXPECT_EQ(GetScriptingArrayLengthOrZero(nullptr), 0);
}

// Tests the UTF-8 check at the edges of each sequence length, and the number of UTF-16 units
// produced.
TEST_F(MonoBridgeTest, OnlyWellFormedUTF8BecomesAManagedStringOfItsCharacters)
{
    struct Case
    {
        const char* name;
        const char* bytes;
        // UTF-16 units of the managed string; -1: not valid, so empty.
        int32_t units;
    };
    // The valid rows sit at the limits: C2 80 is U+0080, the first two-byte character, and ED 9F
    // BF is U+D7FF, the last before the surrogates. Characters above U+FFFF need a surrogate pair,
    // so one four-byte sequence counts as 2 units.
    const Case cases[] = {
        {"ascii", "plain text, long enough for whole words", 39},
        {"two bytes", "\xC2\x80\xDF\xBF", 2},
        {"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF", 3},
        {"U+FFFF", "\xEF\xBF\xBF", 1},
        {"four bytes", "\xF0\x90\x80\x80", 2},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 2},
        {"overlong two bytes", "a\xC0\xAF", -1},
        {"overlong three bytes", "a\xE0\x80\xAF", -1},
        {"overlong four bytes", "a\xF0\x80\x80\xAF", -1},
        {"surrogate", "a\xED\xA0\x80", -1},
        {"low surrogate", "a\xED\xBF\xBF", -1},
        {"U+110000", "a\xF4\x90\x80\x80", -1},
        {"lead F8", "a\xF8\x88\x80\x80\x80", -1},
        {"cut-off at the end", "ab\xE2\x82", -1},
        {"cut short by ascii", "\xE2\x82z", -1},
        {"bad trailing byte", "\xE2\x82\x41", -1},
        {"stray trailing byte", "a\x80z", -1},
        {"lead FF", "bad \xFF byte", -1},
    };
    for (const Case& c : cases)
    {
        MonoString* string = CreateScriptingString(c.bytes);
        // Invalid input still gives a string object, an empty one, so callers don't get null for
        // bad text.
        ASSERT_NE(string, nullptr) << c.name;
        if (c.units < 0)
        {
            EXPECT_EQ(mono_string_length(string), 0) << c.name;
            continue;
        }
        EXPECT_EQ(mono_string_length(string), c.units) << c.name;
        EXPECT_EQ(ScriptingStringToStdString(string), c.bytes) << c.name;
    }
}

// Runs the same script call with the console switch closed and then open, and compares exactly
// what reaches stdout.
TEST_F(MonoBridgeTest, ConsoleOutputOfScriptsLandsInTheEngineLog)
{
    // The engine's writer hands script console text to the engine's console
    // printer, which the console switch governs; the runtime's own console
    // writes to the same stdout whatever the switch says. So the text shows
    // with the switch open and is dropped with it closed.
    for (const bool open : {false, true})
    {
        void* text[] = {CreateScriptingString("printed by a script")};
        SetConsoleOpen(open);
        testing::internal::CaptureStdout();
        CallStatic("BindingProbe", "WriteToConsole", text, 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Opened again before the check, because other tests look for script output on stdout and
        // depend on the switch being open.
        SetConsoleOpen(true);
        // An exact comparison also catches text printed twice, which would happen if the runtime's
        // own console wrote it as well.
        EXPECT_EQ(printed, open ? "printed by a script" : "") << "console " << (open ? "open" : "closed");
    }
}

TEST_F(MonoBridgeTest, ExceptionOnTheFinalizerThreadDoesNotEndTheProcess)
{
    // Each round counts the throwing finalizers that ran. Under the runtime's
    // default policy the first throw ends the process here (status 255, the
    // exception on stderr, left uncaptured to show why); the second round shows
    // the finalizer thread itself, and the calls into scripts, outlived the
    // first round's exceptions.
    for (int round = 0; round < 2; ++round)
    {
        MonoObject* finalized = CallStatic("FinalizerThrower", "Churn", nullptr, 0);
        // A null result means that the method is missing or that Churn itself threw, so there is
        // no count to unbox.
        ASSERT_NE(finalized, nullptr);
        // Only a count above zero is required, since the collector decides how many of the objects
        // are finalized by the time Churn returns.
        EXPECT_GT(*static_cast<int32_t*>(mono_object_unbox(finalized)), 0) << "round " << round;
    }
}

// Last in this file: the other tests run with the first load.
TEST_F(MonoBridgeTest, SecondReloadComplainsAndLoadsAgain)
{
    Transform* transform = NewTransform();
    MonoObject* twin = ObjectToScriptingObject(transform);
    // Queued loading work finishes before any assembly loads.
    struct QueuedWork final : PreloadManagerOperation
    {
        void Perform() override
        {
            SetProgress(1.0f);
            SetDone();
        }
    };
    // The test keeps its own reference until the Release() below, so the operation can still be
    // queried after the queue has finished with it.
    QueuedWork* queued = new QueuedWork();
    GetPreloadManager().AddToQueue(queued);
    LogCapture capture;
    EXPECT_EQ(manager->ReloadAssemblies(manager->GetAvailableAssemblyMask()), MonoManager::kEverythingLoaded);
    EXPECT_TRUE(queued->IsDone());
    EXPECT_FALSE(GetPreloadManager().IsLoadingOrQueued());
    queued->Release();
    EXPECT_EQ(capture.Count("Reload Assembly may not be called multiple times in the player"), 1);
    // Together with the count above, this shows that the reload logged the complaint and nothing
    // else.
    EXPECT_EQ(capture.Size(), 1u);
    EXPECT_NE(manager->GetScriptImage(2), nullptr);
    // Twins made from the old tables are let go.
    EXPECT_EQ(transform->GetCachedScriptingObject(), nullptr);
    // The link is cut on both sides: the native object forgets its twin, and the twin loses its
    // native pointer. The native object itself survives the reload and still has to be destroyed.
    EXPECT_EQ(AsManagedEngineObject(twin)->cachedNativeObject, nullptr);
    Object::Destroy(transform);
}
