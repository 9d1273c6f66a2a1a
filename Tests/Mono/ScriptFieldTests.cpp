// Script fields in the four transfer passes, on the test scripts of
// Scripts/FieldScripts.cs: files written by the data builder and read back
// through the persistent manager, the exact bytes and type-tree nodes of
// each kind, which fields are selected, nesting and its depth limit, arrays
// and lists, the reference pass, damaged counts, and a level read on the
// loading thread.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Velto::GameObject;

namespace
{
typedef std::vector<uint8_t> Bytes;

// Expected stream bytes, little-endian.
struct ByteList
{
    Bytes bytes;
    // Low byte first whatever the host's order: 258 gives 02 01 00 00. The cast to unsigned keeps
    // the shift well defined for negative values, and -1 gives four ff bytes. Each method returns
    // the list so that calls can be chained in stream order.
    ByteList& I32(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff));
        return *this;
    }
    ByteList& F32(float value)
    {
        // Copies the bit pattern instead of converting the number: 1.0f becomes 3f800000 and is
        // stored as 00 00 80 3f.
        int32_t word;
        std::memcpy(&word, &value, 4);
        return I32(word);
    }
    ByteList& U8(std::initializer_list<uint8_t> values)
    {
        // Adds no padding of its own, so callers spell out the zero bytes that follow.
        bytes.insert(bytes.end(), values);
        return *this;
    }
    // SInt32 length, the characters, padding to 4.
    ByteList& Text(const std::string& text)
    {
        // The padding is counted from the start of this list, so it matches the stream only if the
        // list begins at a multiple of 4, as the script part at 24 does. "a" takes 4 + 1 + 3
        // bytes, "item" 4 + 4 and "" only its length.
        I32(static_cast<int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
};

class ScriptFieldTest : public testing::Test
{
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests can use the
    // manager without checking it again.
    void SetUp() override { ASSERT_NE(StartScriptFieldEngine(), nullptr); }

    MonoObject* Twin(Object* object) { return ObjectToScriptingObject(object); }
    Transform* TransformOf(GameObject* go) { return go->QueryComponent<Transform>(); }

    // Lives as long as the fixture, so what one test makes through it is destroyed before the next
    // test starts.
    ScriptFieldObjects m_Objects;
};

// The log entries of one message text, with where they were logged.
class SourceCapture
{
public:
    struct Entry
    {
        std::string message;
        std::string file;
        int32_t line;
    };
    SourceCapture()
    {
        // The entries are static because the observer is a plain function without an object. What
        // an earlier capture left is dropped before the observer is installed. Only one capture
        // can be active at a time.
        Entries().clear();
        SetLogObserver(&Observe);
    }
    ~SourceCapture() { SetLogObserver(nullptr); }
    std::vector<Entry> Take(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<Entry> found;
        // Copies the matches and leaves the log as it is, so asking twice for the same text gives
        // the same entries. They come in the order in which they were logged.
        for (const Entry& entry : Entries())
            if (entry.message == message)
                found.push_back(entry);
        return found;
    }

private:
    static std::mutex& Mutex()
    {
        // A message may be logged on another thread, such as the loading thread, while the test
        // reads the entries. Observe and Take therefore both hold this mutex.
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Observe(const LogEntryView& entry)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // The texts are copied into strings, so an entry does not depend on the view after the
        // observer returns.
        Entries().push_back({entry.message, entry.file, entry.line});
    }
};

// Records what the reference pass hands over and answers from a map.
class MapFunctor : public GenerateIDFunctor
{
public:
    // Old instance ID to new one. A test lists only the identifiers it wants changed.
    std::map<int32_t, int32_t> map;
    std::vector<std::pair<int32_t, TransferMetaFlags>> calls;
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override
    {
        calls.emplace_back(instanceID, metaFlags);
        const auto found = map.find(instanceID);
        // An identifier without an entry is answered with itself, so a pass that writes back
        // leaves that reference as it was.
        return found == map.end() ? instanceID : found->second;
    }
};

void Remap(Object& object, GenerateIDFunctor& functor, bool writeBack)
{
    // With writeBack false the functor is still asked about the references, but its answers are
    // not stored in the fields. Missing curves and lists are made in either case.
    ReferenceRemapper remapper(0, writeBack);
    remapper.SetGenerateIDFunctor(&functor);
    object.VirtualRemapReferences(remapper);
}

// Building the tree is a pass over the object and can change it: null curve fields get a curve.
TypeTree TreeOf(Object& object)
{
    TypeTree tree;
    GenerateTypeTreeForObject(object, &tree);
    return tree;
}

// The result points into the tree, so the tree must be kept in a variable while the node is used.
// Null means that no script field of that name has a node; native fields up to "m_Name" are not
// searched.
const TypeTree* ScriptNode(const TypeTree& tree, const std::string& name)
{
    for (const TypeTree* node : ScriptFieldNodes(tree))
        if (node->m_Name == name)
            return node;
    return nullptr;
}

// Reads a file as a level load does: on the preload manager's loading thread, where the
// reads run with the loading-thread flag. What `target` of the script
// component at path identifier 4 holds is looked at there, right after.
struct LoadOnLoadingThread final : PreloadManagerOperation
{
    PersistentManager* manager = nullptr;
    std::string path;
    // Seen on the loading thread, right after the read.
    bool offMainThread = false;
    // Stays -1 if Perform does not find a FieldKinds component. 0 means that the component was
    // found but its reference field, or its instance, was null.
    int32_t targetID = -1;
    // The referenced game object (path identifier 2) still waits for the
    // main thread's integration: resolving took it, it did not integrate it.
    bool targetStillQueued = false;

    void Perform() override
    {
        // Recorded here and compared by the test once the main thread has waited for the
        // operation.
        offMainThread = !CurrentThreadIsMainThread();
        manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
        const int32_t behaviourID = manager->GetInstanceIDForFileObject(path, 4);
        // The component is looked up in the loading queue because LoadLevel integrates the objects
        // only after this operation has finished.
        auto* behaviour = dynamic_cast<MonoBehaviour*>(manager->FindInLoadingQueue(behaviourID));
        // Levels with other script classes are loaded by the same operation. Asking one of them
        // for "target" would fail the test in FieldNamed, so they are passed over.
        if (behaviour && behaviour->GetScriptClassName() == "FieldKinds")
        {
            MonoObject* instance = behaviour->GetInstance();
            MonoObject* target = instance ? GetObjectField(instance, "target") : nullptr;
            // AsManagedEngineObject gives the native view of the managed object, whose instance ID
            // can be read without the native object being integrated.
            targetID = target ? AsManagedEngineObject(target)->instanceID : 0;
            targetStillQueued = manager->FindInLoadingQueue(manager->GetInstanceIDForFileObject(path, 2)) != nullptr;
        }
        SetProgress(1.0f);
        // Comes last, after the findings are stored, since the waiting side reads them once the
        // operation is done.
        SetDone();
    }
};

// Loads on the loading thread and integrates on the main thread.
std::unique_ptr<LoadOnLoadingThread, void (*)(LoadOnLoadingThread*)> LoadLevel(PersistentManager& manager,
                                                                               const std::string& path)
{
    auto* load = new LoadOnLoadingThread();
    load->manager = &manager;
    load->path = path;
    GetPreloadManager().AddToQueue(load);
    // The operation's fields may be read only after this wait. Integration follows it as well, so
    // that the main thread takes over a finished read.
    GetPreloadManager().WaitForAllToComplete();
    EXPECT_TRUE(load->IsDone());
    manager.IntegrateAllLoadedObjects();
    // The operation is given up through Release, not delete, so the pointer carries its own
    // deleter. A caller that drops the result releases the operation at once.
    return {load, [](LoadOnLoadingThread* done) { done->Release(); }};
}

// A script curve made by its constructor with the keys, then given its wrap
// modes (script numbers) through its properties.
MonoObject* NewScriptCurve(const std::vector<Keyframe<float>>& keys, int32_t preWrapMode, int32_t postWrapMode)
{
    const CommonScriptingClasses& common = StartScriptFieldEngine()->GetCommonClasses();
    MonoObject* curve = NewManagedObject(common.animationCurve);
    MonoArray* array = NewValueArray(common.keyframe, keys);
    // mono_runtime_invoke takes a reference argument as the object pointer and a value argument as
    // an address. So the key array is passed directly, and the two modes by the address of this
    // function's parameters.
    const std::pair<const char*, void*> calls[] = {
        {".ctor", array}, {"set_preWrapMode", &preWrapMode}, {"set_postWrapMode", &postWrapMode}};
    // The order of the table matters: the constructor makes the native curve, and the two property
    // setters work on it afterwards.
    for (const auto& [name, argument] : calls)
    {
        // The parameter count of 1 picks the constructor that takes the keys, not the one without
        // parameters.
        MonoMethod* method = mono_class_get_method_from_name(common.animationCurve, name, 1);
        EXPECT_NE(method, nullptr) << name;
        void* arguments[] = {argument};
        MonoObject* exception = nullptr;
        if (method)
            mono_runtime_invoke(method, curve, arguments, &exception);
        EXPECT_EQ(exception, nullptr) << name;
    }
    return curve;
}

// The native curve a script curve holds (null for none).
const AnimationCurve<float>* NativeCurve(MonoObject* curve)
{
    // Null can mean two things: there is no script curve, or there is one whose constructor never
    // ran and whose m_Ptr is therefore null.
    return curve ? GetValueField<const AnimationCurve<float>*>(curve, "m_Ptr") : nullptr;
}

void ExpectKeys(const AnimationCurve<float>* curve, const std::vector<Keyframe<float>>& keys)
{
    // Such an assertion leaves only this helper, not the test that called it. Callers that go on
    // to use the curve assert again that it is not null.
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->GetKeyCount(), static_cast<int>(keys.size()));
    // Compares the whole key bit by bit, including the bytes beyond the time and value a test
    // names. Equal numbers with different bits, such as 0.0f and -0.0f, would count as different.
    for (int i = 0; i < curve->GetKeyCount(); ++i)
        EXPECT_EQ(std::memcmp(&curve->GetKey(i), &keys[size_t(i)], sizeof(Keyframe<float>)), 0) << i;
}

const std::vector<Keyframe<float>> kThreeKeys = {{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 2.0f}};

// ---- Round trips through builder-written files

// A level as the data builder writes it: the script asset (1), a game object
// (2) with its Transform (3) and the script component (4), bound by the
// builder; `set` changes the builder's instance before it is written. The
// file is listed as `velto-data dump` lists it, then loaded and integrated
// through the persistent manager; `check` sees the loaded instance.
struct BuiltLevel
{
    // The three identifiers are those the loading manager gave, not the path identifiers 1 to 4
    // used in the file. Loaded references are compared with them.
    int32_t behaviourID = 0;
    int32_t gameObjectID = 0;
    int32_t transformID = 0;
    std::string dump;
    // Size of the component's whole stream, native part included, measured after `set` has run.
    size_t writtenSize = 0;
};

struct FileCase
{
    // `set` may be null, and then the values of the script's constructor are written. `check` is
    // called without a test for null, so each case must have one.
    const char* className;
    std::function<void(MonoObject* instance, GameObject& go)> set;
    std::function<void(MonoObject* loaded, const BuiltLevel& level)> check;
};

class BuilderFileTest : public ScriptFieldTest
{
protected:
    // A failed assertion ends only this call, so the loop over the cases goes on with the next
    // class.
    void RoundTrip(const FileCase& c)
    {
        TempFolder folder;
        const std::string path = folder / "level1";
        BuiltLevel level;
        {
            ScriptAssetDescription description;
            description.name = c.className;
            description.className = c.className;
            description.assemblyName = "VeltoTestScripts.dll";
            MonoScript* script = CreateScriptAsset(description);
            auto* go = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
            go->ResetToDefaults();
            go->GetNameString() = "Scripted";
            go->SetIsActiveInternal(true);
            auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
            transform->ResetToDefaults();
            // The link is made from both sides, because each side is held by a different object:
            // the transform names its game object, and the game object's container lists the
            // transform.
            transform->GetGameObjectReference() = go;
            go->GetComponentContainerInternal().push_back(
                GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
            MonoBehaviour* behaviour = AddScriptComponent(*go, *script);
            ASSERT_NE(behaviour, nullptr);
            ASSERT_NE(behaviour->GetInstance(), nullptr) << "the builder binds the component";
            // Runs after binding, when the instance has its constructor values, and before
            // anything is measured or written.
            if (c.set)
                c.set(behaviour->GetInstance(), *go);
            // This write is itself a pass that fills null nested objects and lists. AddObject
            // further down therefore sees an instance that has been filled already.
            level.writtenSize = WriteObjectBytes(*behaviour).size();

            SerializedFileWriter writer(path);
            ASSERT_TRUE(writer.AddObject(*script, 1));
            ASSERT_TRUE(writer.AddObject(*go, 2));
            ASSERT_TRUE(writer.AddObject(*transform, 3));
            ASSERT_TRUE(writer.AddObject(*behaviour, 4));
            ASSERT_TRUE(writer.WriteToFile(path));
            // The builder's objects are gone before the file is loaded, so what the check sees can
            // only come from the file. The component and the transform go before the game object
            // that holds them.
            Object::Destroy(behaviour);
            Object::Destroy(transform);
            Object::Destroy(go);
            Object::Destroy(script);
        }
        {
            FILE* out = std::tmpfile();
            ASSERT_EQ(DumpSerializedFile(path, out), 0);
            std::rewind(out);
            // Only the first 4096 bytes of the listing are kept. The component's entry must lie
            // within them, or the search for it below fails.
            char buffer[4096];
            const size_t n = std::fread(buffer, 1, sizeof(buffer), out);
            std::fclose(out);
            level.dump.assign(buffer, n);
        }
        auto manager = std::make_unique<PathNamePersistentManager>(0, 2);
        // The returned operation is released at once, since this test needs only the loaded and
        // integrated objects.
        LoadLevel(*manager, path);
        level.behaviourID = manager->GetInstanceIDForFileObject(path, 4);
        level.gameObjectID = manager->GetInstanceIDForFileObject(path, 2);
        level.transformID = manager->GetInstanceIDForFileObject(path, 3);
        const int32_t scriptID = manager->GetInstanceIDForFileObject(path, 1);
        // After integration the component is found among the live objects by its instance ID, no
        // longer through the loading queue.
        auto* behaviour = dynamic_cast<MonoBehaviour*>(Object::LookupInstanceID(level.behaviourID));
        ASSERT_NE(behaviour, nullptr);
        ASSERT_NE(behaviour->GetInstance(), nullptr);
        // The file's table lists the component with its script fields.
        EXPECT_NE(level.dump.find(FormatString("object 4 class 114 MonoBehaviour size %zu\n", level.writtenSize)),
                  std::string::npos)
            << level.dump;
        c.check(behaviour->GetInstance(), level);
        // The loaded objects are destroyed while the manager that loaded them still exists.
        DestroyTestObjects({scriptID, level.gameObjectID});
        manager.reset();
    }
};

TEST_F(BuilderFileTest, ScriptFieldsRoundTripThroughABuilderWrittenFile)
{
    // Each class goes through its own file and its own manager. The cases share only the engine,
    // so their order does not matter.
    const std::vector<FileCase> cases = {
        {"FieldExample",
         [](MonoObject* instance, GameObject&) {
             SetValueField<int32_t>(instance, "number", 9);
             SetStringField(instance, "text", "xyz");
         },
         [](MonoObject* loaded, const BuiltLevel& level) {
             // Number 4, flag 1 with 3 bytes of padding, text length 4 and "xyz" with 1 byte of
             // padding: 16 bytes behind the 24 native ones.
             EXPECT_EQ(level.writtenSize, kNativePartSize + 16);
             EXPECT_EQ(GetValueField<int32_t>(loaded, "number"), 9);
             // Not touched by `set`, so the 1 is the constructor's value as it went through the
             // file.
             EXPECT_EQ(GetValueField<uint8_t>(loaded, "flag"), 1);
             EXPECT_EQ(GetStringField(loaded, "text"), "xyz");
         }},
        {"FieldKinds",
         [this](MonoObject* instance, GameObject& go) {
             SetValueField<uint8_t>(instance, "boolField", 0);
             SetValueField<uint8_t>(instance, "byteField", 17);
             SetValueField<uint8_t>(instance, "byteEnum", 0);
             SetValueField<int32_t>(instance, "intEnum", 0);
             SetValueField<int32_t>(instance, "intField", 123456);
             SetValueField<float>(instance, "floatField", -0.25f);
             SetValueField<double>(instance, "doubleField", 1e300);
             // Five characters in seven bytes of UTF-8, so counting characters instead of bytes
             // would give a wrong length. The literal is split because an e directly behind \x9f
             // would be read as part of the hex escape.
             SetStringField(instance, "stringField",
                            "gr\xc3\xbc\xc3\x9f"
                            "e");
             SetValueField(instance, "vector2", Vector2f(1, 2));
             SetValueField(instance, "vector3", Vector3f(3, 4, 5));
             SetValueField(instance, "vector4", Vector4f(6, 7, 8, 9));
             SetValueField(instance, "rect", Rectf(10, 11, 12, 13));
             SetValueField(instance, "quaternion", Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
             Matrix4x4f matrix;
             // Sixteen different values, so any exchange of rows and columns on the way shows up
             // in the comparison.
             for (int i = 0; i < 16; ++i)
                 matrix.m_Data[i] = static_cast<float>(i + 1);
             SetValueField(instance, "matrix", matrix);
             SetValueField(instance, "color", ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
             SetValueField(instance, "color32", ColorRGBA32(1, 2, 3, 4));
             // Sets the highest and the lowest bit, so a loss at either end of the word would be
             // noticed.
             SetValueField<uint32_t>(instance, "mask", 0x80000001u);
             SetObjectField(instance, "target", Twin(&go));
             // The element class is taken from the transform's own managed object. The null behind
             // it checks that an empty reference keeps its place in the array.
             SetObjectField(instance, "transforms",
                            reinterpret_cast<MonoObject*>(NewObjectArray(mono_object_get_class(Twin(TransformOf(&go))),
                                                                         {Twin(TransformOf(&go)), nullptr})));
         },
         [](MonoObject* loaded, const BuiltLevel& level) {
             EXPECT_EQ(GetValueField<uint8_t>(loaded, "boolField"), 0);
             EXPECT_EQ(GetValueField<uint8_t>(loaded, "byteField"), 17);
             EXPECT_EQ(GetValueField<uint8_t>(loaded, "byteEnum"), 0);
             EXPECT_EQ(GetValueField<int32_t>(loaded, "intEnum"), 0);
             EXPECT_EQ(GetValueField<int32_t>(loaded, "intField"), 123456);
             EXPECT_EQ(GetValueField<float>(loaded, "floatField"), -0.25f);
             EXPECT_EQ(GetValueField<double>(loaded, "doubleField"), 1e300);
             EXPECT_EQ(GetStringField(loaded, "stringField"), "gr\xc3\xbc\xc3\x9f"
                                                              "e");
             EXPECT_EQ(GetValueField<Vector2f>(loaded, "vector2"), Vector2f(1, 2));
             EXPECT_EQ(GetValueField<Vector3f>(loaded, "vector3"), Vector3f(3, 4, 5));
             EXPECT_EQ(GetValueField<Vector4f>(loaded, "vector4"), Vector4f(6, 7, 8, 9));
             EXPECT_EQ(GetValueField<Rectf>(loaded, "rect"), Rectf(10, 11, 12, 13));
             EXPECT_EQ(GetValueField<Quaternionf>(loaded, "quaternion"), Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
             const Matrix4x4f matrix = GetValueField<Matrix4x4f>(loaded, "matrix");
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(matrix.m_Data[i], static_cast<float>(i + 1)) << i;
             EXPECT_EQ(GetValueField<ColorRGBAf>(loaded, "color"), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
             // The colour was set as the bytes 1, 2, 3, 4. Read as one little-endian word they are
             // 1 + (2 << 8) + (3 << 16) + (4 << 24).
             EXPECT_EQ(GetValueField<uint32_t>(loaded, "color32"), 0x04030201u);
             EXPECT_EQ(GetValueField<uint32_t>(loaded, "mask"), 0x80000001u);
             // References name the loaded objects of the same file.
             MonoObject* target = GetObjectField(loaded, "target");
             ASSERT_NE(target, nullptr);
             EXPECT_EQ(AsManagedEngineObject(target)->instanceID, level.gameObjectID);
             MonoArray* transforms = GetArrayField(loaded, "transforms");
             ASSERT_EQ(GetScriptingArrayLengthOrZero(transforms), 2);
             ASSERT_NE(mono_array_get(transforms, MonoObject*, 0), nullptr);
             EXPECT_EQ(AsManagedEngineObject(mono_array_get(transforms, MonoObject*, 0))->instanceID,
                       level.transformID);
             EXPECT_EQ(mono_array_get(transforms, MonoObject*, 1), nullptr);
         }},
        {"FieldCollections", nullptr,
         [](MonoObject* loaded, const BuiltLevel&) {
             MonoObject* ints = GetObjectField(loaded, "ints");
             ASSERT_NE(ints, nullptr);
             EXPECT_EQ(ListCount(ints), 3);
             // The constructor's list has room for eight items. The loaded one has a backing array
             // of exactly the three that were stored.
             EXPECT_EQ(GetScriptingArrayLength(ListItems(ints)), 3);
             EXPECT_EQ(mono_array_get(ListItems(ints), int32_t, 2), 3);
             MonoArray* items = GetArrayField(loaded, "items");
             ASSERT_EQ(GetScriptingArrayLengthOrZero(items), 3);
             for (int i = 0; i < 3; ++i)
             {
                 MonoObject* item = mono_array_get(items, MonoObject*, i);
                 ASSERT_NE(item, nullptr) << "filled when written";
                 // The builder's array held three nulls. The write put constructed items in their
                 // place, and "item" is the name their constructor gives.
                 EXPECT_EQ(GetStringField(item, "name"), "item");
             }
             MonoArray* strings = GetArrayField(loaded, "strings");
             ASSERT_EQ(GetScriptingArrayLengthOrZero(strings), 3);
             EXPECT_EQ(ScriptingStringToStdString(mono_array_get(strings, MonoString*, 1)), "");
             // The source element was null. It is stored as length zero, so an empty string object
             // comes back and the null itself is lost.
             EXPECT_NE(mono_array_get(strings, MonoString*, 1), nullptr);
             EXPECT_EQ(ScriptingStringToStdString(mono_array_get(strings, MonoString*, 2)), "c");
         }},
        {"FieldCurves",
         [](MonoObject* instance, GameObject&) {
             // Different modes at the two ends, so an exchange of the two would be seen. Expected
             // size: 4 + 48 + 8 for this curve, 12 for the empty one and 4 for the int, which
             // makes 76.
             SetObjectField(instance, "curve", NewScriptCurve(kThreeKeys, kWrapModeLoop, kWrapModePingPong));
             SetValueField<int32_t>(instance, "after", 7);
         },
         [](MonoObject* loaded, const BuiltLevel& level) {
             // Three keys and the two modes, an empty curve, the int.
             EXPECT_EQ(level.writtenSize, kNativePartSize + (4 + 3 * 16 + 8) + 12 + 4);
             const AnimationCurve<float>* curve = NativeCurve(GetObjectField(loaded, "curve"));
             ExpectKeys(curve, kThreeKeys);
             // ExpectKeys has checked this already, but its assertion returned only from the
             // helper. Without the check here a missing curve would be dereferenced below.
             ASSERT_NE(curve, nullptr);
             EXPECT_EQ(curve->GetPreInfinity(), kWrapModeLoop);
             EXPECT_EQ(curve->GetPostInfinity(), kWrapModePingPong);
             // An empty key list still requires a native curve to exist: a null would fail inside
             // ExpectKeys.
             ExpectKeys(NativeCurve(GetObjectField(loaded, "empty")), {});
             EXPECT_EQ(GetValueField<int32_t>(loaded, "after"), 7);
         }},
        {"FieldNesting",
         [](MonoObject* instance, GameObject&) {
             MonoObject* chain = NewScriptObject("ChainA");
             SetValueField<int32_t>(chain, "value", 77);
             SetObjectField(instance, "chain", chain);
         },
         [](MonoObject* loaded, const BuiltLevel&) {
             MonoObject* chain = GetObjectField(loaded, "chain");
             ASSERT_NE(chain, nullptr);
             EXPECT_EQ(GetValueField<int32_t>(chain, "value"), 77);
             // Never set by the test. The write fills null nested fields, so the link below the
             // first one exists in the file and is read back as an object.
             EXPECT_NE(GetObjectField(chain, "next"), nullptr);
         }},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.className);
        RoundTrip(c);
    }
}

// ---- Exact bytes

TEST_F(ScriptFieldTest, TheExampleWritesSixteenBytesAndNullTextsWriteLengthZero)
{
    MonoBehaviour* example = m_Objects.Behaviour("FieldExample");
    const Bytes bytes = WriteObjectBytes(*example);
    // 05 is the int, 01 the bool with three bytes of padding, 02 the length of the text, 61 62 its
    // characters "ab", and two zeros fill the last word.
    EXPECT_EQ(ScriptFieldBytes(bytes), (Bytes{0x05, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x61, 0x62, 0, 0}));

    SetStringField(example->GetInstance(), "text", nullptr);
    const Bytes nullText = WriteObjectBytes(*example);
    // The bool and its padding look like the int 1 in little-endian order, so I32 stands for both.
    // A null text adds only its length, which leaves 12 bytes.
    EXPECT_EQ(ScriptFieldBytes(nullText), ByteList().I32(5).I32(1).I32(0).bytes);
    MonoBehaviour* copy = m_Objects.Unbound();
    const ReadResult read = ReadObjectBytes(*copy, nullText);
    // Compared with the full size, native part included, so neither unread bytes nor reading past
    // the end goes unnoticed.
    EXPECT_EQ(read.bytesRead, nullText.size());
    MonoString* text = reinterpret_cast<MonoString*>(GetObjectField(copy->GetInstance(), "text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ScriptingStringToStdString(text), "");
}

TEST_F(ScriptFieldTest, ArraysAndListsWriteTheirCountsElementsAndPadding)
{
    MonoBehaviour* collections = m_Objects.Behaviour("FieldCollections");
    MonoObject* instance = collections->GetInstance();
    // The list holds three items in a backing array of eight. Only with such a difference can the
    // bytes show whether the count or the capacity is written.
    ASSERT_EQ(GetScriptingArrayLength(ListItems(GetObjectField(instance, "ints"))), 8) << "capacity 8";
    ASSERT_EQ(GetObjectField(instance, "floats"), nullptr);
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m_Data[i] = static_cast<float>(i + 1);
    // The element class comes from the engine's image, and the array must be set before the write,
    // since a plain array left null is written as count 0.
    SetObjectField(instance, "matrices",
                   reinterpret_cast<MonoObject*>(NewValueArray(
                       mono_class_from_name(StartScriptFieldEngine()->GetEngineImage(), "VeltoEngine", "Matrix4x4"),
                       std::vector<Matrix4x4f>{matrix})));

    const Bytes bytes = WriteObjectBytes(*collections);
    ByteList expected;
    expected.I32(3).I32(1).I32(2).I32(3); // List<int>: its count, not its capacity
    expected.I32(0); // null List<float>
    expected.I32(0); // null int[]
    expected.I32(5).U8({1, 0, 1, 1, 0, 0, 0, 0}); // bool[5] and padding
    expected.I32(2).U8({1, 2, 0, 0}); // byte[]
    expected.I32(3); // Item[3] of nulls, filled by the write
    // Each item takes 12 bytes: its value 1, the length 4 and "item" without padding. With the
    // count in front the array takes 40 bytes, a figure the damaged-count test relies on.
    for (int i = 0; i < 3; ++i)
        expected.I32(1).Text("item");
    expected.I32(0); // null List<Item>
    expected.I32(0); // null EmptyItem[]
    expected.I32(3).Text("a").Text("").Text("c"); // a null string element is ""
    expected.I32(0).I32(0).I32(0).I32(0); // Transform[], List<Transform>, FieldExample[], Vector3[]
    expected.I32(1); // Matrix4x4[1], row by row
    // In memory the element at (row, column) has the index row + 4 * column, and its value is that
    // index plus one. The first row written is therefore 1, 5, 9, 13.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            expected.F32(static_cast<float>(row + 4 * column + 1));
    EXPECT_EQ(ScriptFieldBytes(bytes), expected.bytes);

    // A write fills what it needs: the null entries and the null lists.
    MonoArray* items = GetArrayField(instance, "items");
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(mono_array_get(items, MonoObject*, i), nullptr) << i;
    // This field was null before the write, as asserted at the start. The pass gave it an empty
    // list.
    MonoObject* floats = GetObjectField(instance, "floats");
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(ListCount(floats), 0);
    EXPECT_EQ(GetArrayField(instance, "nullInts"), nullptr) << "a plain array is not made by a write";

    // Has no script yet. The script reference within the bytes binds it, and the constructor runs
    // before the fields are read.
    MonoBehaviour* copy = m_Objects.Unbound();
    ASSERT_EQ(ReadObjectBytes(*copy, bytes).bytesRead, bytes.size());
    MonoObject* read = copy->GetInstance();
    MonoObject* ints = GetObjectField(read, "ints");
    EXPECT_EQ(ListCount(ints), 3);
    EXPECT_EQ(GetScriptingArrayLength(ListItems(ints)), 3) << "the backing array is exactly the count";
    MonoArray* nullInts = GetArrayField(read, "nullInts");
    ASSERT_NE(nullInts, nullptr) << "an empty array, not null";
    EXPECT_EQ(GetScriptingArrayLength(nullInts), 0);
    MonoArray* bools = GetArrayField(read, "bools");
    ASSERT_EQ(GetScriptingArrayLengthOrZero(bools), 5);
    // Elements 3 and 4 are the last ones before the padding, so a wrong count or offset would most
    // likely show here.
    EXPECT_EQ(mono_array_get(bools, uint8_t, 3), 1);
    EXPECT_EQ(mono_array_get(bools, uint8_t, 4), 0);
    MonoArray* matrices = GetArrayField(read, "matrices");
    ASSERT_EQ(GetScriptingArrayLengthOrZero(matrices), 1);
    // The array's memory equals the original matrix, so the read has turned the stored rows back
    // into the order used in memory.
    EXPECT_EQ(std::memcmp(mono_array_addr_with_size(matrices, sizeof(Matrix4x4f), 0), &matrix, sizeof(matrix)), 0);
}

TEST_F(ScriptFieldTest, AMatrixFieldIsStoredRowByRowAndReadsBackEqual)
{
    MonoBehaviour* kinds = m_Objects.Behaviour("FieldKinds");
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m_Data[i] = static_cast<float>(100 + i);
    SetValueField(kinds->GetInstance(), "matrix", matrix);
    const Bytes bytes = WriteObjectBytes(*kinds);
    ByteList rows;
    ByteList columns;
    for (int i = 0; i < 16; ++i)
    {
        // i counts the stored floats, with i / 4 as the row and i % 4 as the column. For i = 1
        // that is 100 + 0 + 4 = 104, the second float of the first row; in memory order it would
        // be 101.
        rows.F32(static_cast<float>(100 + (i / 4) + 4 * (i % 4)));
        columns.F32(static_cast<float>(100 + i));
    }
    const auto contains = [&bytes](const Bytes& part) {
        // Searches the whole stream, so the test does not depend on which fields stand before the
        // matrix or how large they are.
        return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
    };
    EXPECT_TRUE(contains(rows.bytes)) << "e00, e01, e02, e03, e10, ...";
    EXPECT_FALSE(contains(columns.bytes)) << "not the memory order";
    MonoBehaviour* copy = m_Objects.Unbound();
    ReadObjectBytes(*copy, bytes);
    const Matrix4x4f read = GetValueField<Matrix4x4f>(copy->GetInstance(), "matrix");
    // Needed besides the byte check: a read that forgot to turn the rows back would give a
    // transposed matrix from a correct stream.
    EXPECT_EQ(std::memcmp(&read, &matrix, sizeof(matrix)), 0);
}

// ---- Type-tree nodes

TEST_F(ScriptFieldTest, EachKindHasItsNodeTypeMetaFlagsAndVersion)
{
    struct NodeCase
    {
        const char* name;
        const char* type;
        uint32_t metaFlags; // the low 12 bits
        int32_t version;
        // Kept apart from metaFlags because the alignment flag lies outside the low 12 bits:
        // byteEnum and intEnum both have 0x800 there, yet only byteEnum is aligned.
        bool aligned;
    };
    // In the order of the nodes, as the list of names is compared as a whole after the loop. The
    // one-byte kinds and the string are aligned. Bool and byte have 0x900, while an enum stored in
    // a byte has 0x800 like the other kinds.
    const NodeCase kinds[] = {
        {"boolField", "UInt8", 0x900, 1, true},         {"byteField", "UInt8", 0x900, 1, true},
        {"byteEnum", "UInt8", 0x800, 1, true},          {"intEnum", "int", 0x800, 1, false},
        {"intField", "int", 0x800, 1, false},           {"floatField", "float", 0x800, 1, false},
        {"doubleField", "double", 0x800, 1, false},     {"stringField", "string", 0x800, 1, true},
        {"vector2", "Vector2f", 0x800, 1, false},       {"vector3", "Vector3f", 0x800, 1, false},
        {"vector4", "Vector4f", 0x800, 1, false},       {"rect", "Rectf", 0x800, 2, false},
        {"quaternion", "Quaternionf", 0x800, 1, false}, {"matrix", "Matrix4x4f", 0x800, 1, false},
        {"color", "ColorRGBA", 0x800, 1, false},        {"color32", "ColorRGBA", 0x800, 2, false},
        {"mask", "BitField", 0x800, 2, false},          {"target", "PPtr<$GameObject>", 0x800, 1, false},
        {"transforms", "vector", 0x800, 1, false},
    };
    // Kept in a variable because the nodes looked up below point into it.
    const TypeTree tree = TreeOf(*m_Objects.Behaviour("FieldKinds"));
    std::vector<std::string> expectedNames;
    for (const NodeCase& c : kinds)
    {
        SCOPED_TRACE(c.name);
        expectedNames.push_back(c.name);
        const TypeTree* node = ScriptNode(tree, c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Type, c.type);
        EXPECT_EQ(node->m_MetaFlag & 0xfffu, c.metaFlags);
        EXPECT_EQ(node->m_Version, c.version);
        EXPECT_EQ((node->m_MetaFlag & kAlignBytesFlag) != 0, c.aligned);
    }
    // The loop finds nodes by name and would miss an extra node or a wrong order. This comparison
    // covers both.
    EXPECT_EQ(NodeNames(ScriptFieldNodes(tree)), expectedNames);
    EXPECT_EQ(ChildNames(*ScriptNode(tree, "target")), (std::vector<std::string>{"m_FileID", "m_PathID"}));
    EXPECT_EQ(ChildNames(*ScriptNode(tree, "mask")), (std::vector<std::string>{"m_Bits"}));
    // A Color32 shares its type name with Color. The version 2 and this single packed word tell
    // the two apart.
    EXPECT_EQ(ScriptNode(tree, "color32")->m_Children.front().m_Type, "UInt32");
    // The path names the children below the field node: first "Array", then its element "data".
    // The field itself is only called vector, so the class referred to appears here.
    EXPECT_EQ(TypeTree::FindByPath(*ScriptNode(tree, "transforms"), "Array.data")->m_Type, "PPtr<$Transform>");
}

TEST_F(ScriptFieldTest, ArrayNodesTakeTheVectorFormAndNestedClassesTheirOwn)
{
    const TypeTree tree = TreeOf(*m_Objects.Behaviour("FieldCollections"));
    struct ArrayCase
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
        // Type of the element node, the second child of "Array". For arrays of nested classes it
        // is "Generic Mono", and the class name stands on the field node instead.
        const char* dataType;
        bool arrayAligned;
    };
    // Bools and bytes differ in the field's flags, 0x900 against 0x800, though both hold one-byte
    // elements. The nodes are looked up by name, so this table need not hold every field: nullInts
    // is not in it.
    const ArrayCase arrays[] = {
        {"ints", "vector", 0x800, "int", false},
        {"floats", "vector", 0x800, "float", false},
        {"bools", "vector", 0x900, "UInt8", true},
        {"bytes", "vector", 0x800, "UInt8", true},
        {"items", "Item", 0x800, "Generic Mono", false},
        {"itemList", "Item", 0x800, "Generic Mono", false},
        {"empties", "EmptyItem", 0x800, "Generic Mono", false},
        {"strings", "vector", 0x800, "string", false},
        {"transformList", "vector", 0x800, "PPtr<$Transform>", false},
        // A script component class is an engine object class: references, not nested objects.
        {"behaviours", "vector", 0x800, "PPtr<$FieldExample>", false},
        {"points", "vector", 0x800, "Vector3f", false},
        {"matrices", "vector", 0x800, "Matrix4x4f", false},
    };
    for (const ArrayCase& c : arrays)
    {
        SCOPED_TRACE(c.name);
        const TypeTree* node = ScriptNode(tree, c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Type, c.type);
        EXPECT_EQ(node->m_MetaFlag & 0xfffu, c.metaFlags);
        // Asserted before the child is used, since front() of an empty vector is undefined.
        ASSERT_EQ(node->m_Children.size(), 1u);
        const TypeTree& array = node->m_Children.front();
        EXPECT_EQ(array.m_Name, "Array");
        EXPECT_EQ(array.m_IsArray, 1);
        EXPECT_EQ(ChildNames(array), (std::vector<std::string>{"size", "data"}));
        EXPECT_EQ(array.m_Children.back().m_Type, c.dataType);
        // For arrays the alignment flag is looked for on the "Array" node, not on the field node
        // as for single values: the padding follows the last element.
        EXPECT_EQ((array.m_MetaFlag & kAlignBytesFlag) != 0, c.arrayAligned);
    }
    EXPECT_EQ(ChildNames(*TypeTree::FindByPath(*ScriptNode(tree, "items"), "Array.data")),
              (std::vector<std::string>{"value", "name"}));
    // An EmptyItem has no fields and so takes no bytes in the stream. An array of them consists of
    // its count alone, whatever that count is.
    EXPECT_TRUE(TypeTree::FindByPath(*ScriptNode(tree, "empties"), "Array.data")->m_Children.empty());
}

// ---- Selection

TEST_F(ScriptFieldTest, OnlySelectedFieldsOfSupportedKindsGiveNodesAndBytes)
{
    // Without the GUI's style support, as before the GUI registers: style
    // fields are left out (the managed GUI tests read styles with it).
    struct WithoutStyleSupport
    {
        WithoutStyleSupport() { SetScriptGUIStyleFieldSupport(nullptr); }
        // The support belongs to the whole process, so it is put back even if an assertion ends
        // the test early. Later tests would otherwise run without style fields.
        ~WithoutStyleSupport() { InstallScriptGUIStyleFieldSupport(); }
    } withoutStyles;
    // Installed before the first pass. Type tree, write, read and reference pass follow once each,
    // and the counts of four below depend on exactly that.
    SourceCapture logs;
    MonoBehaviour* selection = m_Objects.Behaviour("FieldSelection");
    MonoObject* instance = selection->GetInstance();
    // First of the four passes. Two fields of an unsupported enum kind get no node but are logged.
    const TypeTree tree = TreeOf(*selection);
    EXPECT_EQ(NodeNames(ScriptFieldNodes(tree)),
              (std::vector<std::string>{"privateWithAttribute", "protectedWithAttribute", "internalWithAttribute",
                                        "curve", "last"}));
    // Three ints 1, 5 and 6, the curve as key count 0 and the modes 2 and 2, then 15 for the last
    // field: seven words. Skipped fields leave no gap in the stream.
    const Bytes bytes = WriteObjectBytes(*selection);
    // The curve: no keys, both ends clamped.
    EXPECT_EQ(ScriptFieldBytes(bytes), ByteList().I32(1).I32(5).I32(6).I32(0).I32(2).I32(2).I32(15).bytes);
    MonoBehaviour* copy = m_Objects.Unbound();
    // The reader walks the same selection as the writer. If it counted one field more or less, the
    // number of bytes read would differ from the size.
    EXPECT_EQ(ReadObjectBytes(*copy, bytes).bytesRead, bytes.size());
    MapFunctor functor;
    Remap(*selection, functor, true);

    // Once in each of the four passes, where the walk and the array unit log it.
    const auto single = logs.Take("Unsupported enum type: shortEnum");
    // One entry for each pass. The count is asserted first because the entries are looked at one
    // by one afterwards.
    ASSERT_EQ(single.size(), 4u);
    for (const auto& entry : single)
    {
        EXPECT_EQ(entry.file, "Runtime/Mono/MonoBehaviourSerialization");
        // The position is compared exactly, so moving the logging statement within that source
        // changes what must be expected here.
        EXPECT_EQ(entry.line, 467);
    }
    const auto array = logs.Take("Unsupported enum type: shortEnums");
    ASSERT_EQ(array.size(), 4u);
    // The array form is logged from a different source than the single field, which shows that
    // each kind is refused where it is handled.
    EXPECT_EQ(array[0].file, "Runtime/Mono/MonoBehaviourSerialization_Array");
    EXPECT_EQ(array[0].line, 424);

    // Styles are skipped without making an object, in every pass; curves are made.
    EXPECT_EQ(GetObjectField(instance, "style"), nullptr);
    EXPECT_NE(GetObjectField(instance, "curve"), nullptr);
    // The copy was only ever read, so its curve was made by the read pass itself.
    EXPECT_NE(GetObjectField(copy->GetInstance(), "curve"), nullptr);

    // The attribute counts for the class that carries it, not for a derived one.
    EXPECT_EQ(NodeNames(ScriptFieldNodes(TreeOf(*m_Objects.Behaviour("PrivateFieldsDerived")))),
              (std::vector<std::string>{"basePrivate", "baseProtected", "baseInternal", "derivedPublic"}));
}

// ---- Curves

TEST_F(ScriptFieldTest, CurveFieldsTakeTheCurveFormAndMissingCurvesAreMadeInEveryPass)
{
    const std::vector<std::string> curveChildren = {"m_Curve", "m_PreInfinity", "m_PostInfinity"};
    MonoBehaviour* curves = m_Objects.Behaviour("FieldCurves");
    MonoObject* instance = curves->GetInstance();
    // The constructor leaves this field null, so a curve found after the next pass was made by
    // that pass.
    ASSERT_EQ(GetObjectField(instance, "curve"), nullptr);
    const TypeTree tree = TreeOf(*curves);
    EXPECT_EQ(NodeNames(ScriptFieldNodes(tree)), (std::vector<std::string>{"curve", "empty", "after"}));
    // Both fields are null at first and give full nodes all the same, so the tree does not depend
    // on which curves an instance happens to hold.
    for (const char* name : {"curve", "empty"})
    {
        const TypeTree* node = ScriptNode(tree, name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->m_Type, "AnimationCurve");
        EXPECT_EQ(node->m_Version, 2);
        EXPECT_EQ(node->m_MetaFlag & 0xfffu, 0x800u);
        EXPECT_EQ(ChildNames(*node), curveChildren);
    }
    EXPECT_NE(GetObjectField(instance, "curve"), nullptr) << "the type-tree pass makes missing curves";

    // A write: the keys field by field, the modes as stored (loop 1, clamp 2);
    // a null curve is made and written empty.
    const std::vector<Keyframe<float>> keys = {{0.5f, 1.0f}};
    SetObjectField(instance, "curve", NewScriptCurve(keys, kWrapModeLoop, kWrapModeOnce));
    // The type-tree pass has just put a curve here. It is taken away again so that the write has
    // to make one.
    SetObjectField(instance, "empty", nullptr);
    const Bytes bytes = WriteObjectBytes(*curves);
    // One key takes four floats between its count and the two modes, 28 bytes in all. The empty
    // curve adds 0, 2, 2 and the int 3 closes the stream, 44 bytes together.
    EXPECT_EQ(ScriptFieldBytes(bytes),
              ByteList().I32(1).F32(0.5f).F32(1).F32(0).F32(0).I32(1).I32(2).I32(0).I32(2).I32(2).I32(3).bytes);
    ExpectKeys(NativeCurve(GetObjectField(instance, "empty")), {});

    // A read into a fresh instance fills the curves its constructor left null.
    MonoBehaviour* copy = m_Objects.Unbound();
    // Reading binds the script and runs its constructor, which leaves both curves null. The read
    // must make them before it can store keys in them.
    EXPECT_EQ(ReadObjectBytes(*copy, bytes).bytesRead, bytes.size());
    const AnimationCurve<float>* read = NativeCurve(GetObjectField(copy->GetInstance(), "curve"));
    ExpectKeys(read, keys);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPreInfinity(), kWrapModeLoop);
    ExpectKeys(NativeCurve(GetObjectField(copy->GetInstance(), "empty")), {});

    // The reference pass makes them too.
    MonoBehaviour* remapped = m_Objects.Behaviour("FieldCurves");
    MapFunctor functor;
    // Run without writing back, and still the curve appears: making a missing object is separate
    // from storing a remapped reference.
    Remap(*remapped, functor, false);
    EXPECT_NE(GetObjectField(remapped->GetInstance(), "curve"), nullptr);

    // A curve made without its constructor holds no native curve: it writes
    // as the empty curve and is left as it is.
    MonoObject* bare = NewManagedObject(StartScriptFieldEngine()->GetCommonClasses().animationCurve);
    // Replaces a curve with a key, so the zero count in the next comparison can only come from
    // this object.
    SetObjectField(instance, "curve", bare);
    EXPECT_EQ(ScriptFieldBytes(WriteObjectBytes(*curves)),
              ByteList().I32(0).I32(2).I32(2).I32(0).I32(2).I32(2).I32(3).bytes);
    EXPECT_EQ(GetObjectField(instance, "curve"), bare);
    EXPECT_EQ(NativeCurve(bare), nullptr);
}

// ---- Nesting

// The chain nodes from the field down through "next", one per depth (1 first).
std::vector<const TypeTree*> ChainNodes(const TypeTree& first)
{
    std::vector<const TypeTree*> nodes;
    // Ends at the first node without a "next", where FindByPath gives null. Index 0 is depth 1, so
    // a depth is always one more than its index.
    for (const TypeTree* node = &first; node; node = TypeTree::FindByPath(*node, "next"))
        nodes.push_back(node);
    return nodes;
}

TEST_F(ScriptFieldTest, BaseFieldsComeFirstAndNestingStopsAtTheDepthLimit)
{
    MonoBehaviour* derived = m_Objects.Behaviour("FieldDerived");
    EXPECT_EQ(NodeNames(ScriptFieldNodes(TreeOf(*derived))), (std::vector<std::string>{"baseValue", "derivedValue"}));
    // The stream has the same order as the nodes: 1 is the value of the base class, 2 that of the
    // derived one.
    EXPECT_EQ(ScriptFieldBytes(WriteObjectBytes(*derived)), ByteList().I32(1).I32(2).bytes);

    MonoBehaviour* nesting = m_Objects.Behaviour("FieldNesting");
    const TypeTree tree = TreeOf(*nesting);
    EXPECT_EQ(NodeNames(ScriptFieldNodes(tree)),
              (std::vector<std::string>{"own", "ownType", "chain", "chainWithItems"}));
    // A script class is an engine object class before it is the walked class.
    EXPECT_EQ(ScriptNode(tree, "ownType")->m_Type, "PPtr<$FieldNesting>");

    // ChainA's field of its own type is skipped; the object at depth 8 (a
    // ChainB) keeps its curve and ends at its "next".
    const std::vector<const TypeTree*> chain = ChainNodes(*ScriptNode(tree, "chain"));
    // Depth 1 is the object in the behaviour's own field, not the behaviour itself.
    ASSERT_EQ(chain.size(), 8u);
    // The two classes take turns, so odd depths are ChainA and even ones ChainB. Depth 3, at index
    // 2, therefore lists value, next and after, without a curve.
    for (size_t depth = 1; depth <= 7; ++depth)
    {
        EXPECT_EQ(ChildNames(*chain[depth - 1]), depth % 2
                                                     ? (std::vector<std::string>{"value", "next", "after"})
                                                     : (std::vector<std::string>{"curve", "value", "next", "after"}))
            << depth;
        EXPECT_EQ(chain[depth - 1]->m_Type, depth % 2 ? "ChainA" : "ChainB");
        EXPECT_EQ(chain[depth - 1]->m_MetaFlag & 0xfffu, 0x800u);
    }
    // A ChainB higher up also lists "next" and "after". Here the walk ends at "next", so "after"
    // is missing too, although it is a plain field that would fit.
    EXPECT_EQ(ChildNames(*chain[7]), (std::vector<std::string>{"curve", "value"}));

    // At depth 8 a nested-class array is skipped and the walk goes on; a
    // single nested field ends it.
    const std::vector<const TypeTree*> withItems = ChainNodes(*ScriptNode(tree, "chainWithItems"));
    ASSERT_EQ(withItems.size(), 8u);
    // Index 5 is the node at depth 6, so its "deep" object lies at depth 7, where nested arrays
    // are still allowed.
    EXPECT_EQ(ChildNames(*TypeTree::FindByPath(*withItems[5], "deep")), (std::vector<std::string>{"items", "tail"}))
        << "depth 7";
    // One level further down "deep" reaches depth 8. The array is left out, but the field behind
    // it stays: an array does not end the walk as a single nested field does.
    EXPECT_EQ(ChildNames(*TypeTree::FindByPath(*withItems[6], "deep")), (std::vector<std::string>{"tail"}))
        << "depth 8";
    EXPECT_TRUE(withItems[7]->m_Children.empty());

    // A write fills null nested fields down to the limit, and no further.
    MonoBehaviour* fresh = m_Objects.Behaviour("FieldNesting");
    // A new behaviour, because the one above has already been through a pass. What is found in
    // this one was made by the write.
    ASSERT_EQ(GetObjectField(fresh->GetInstance(), "chain"), nullptr);
    const Bytes bytes = WriteObjectBytes(*fresh);
    MonoObject* link = GetObjectField(fresh->GetInstance(), "chain");
    // Follows the objects as ChainNodes follows the nodes. "self" is asked for only at odd depths,
    // on the ChainA objects. After the eighth step `link` holds the "next" of the object at depth
    // 8.
    for (int depth = 1; depth <= 8; ++depth)
    {
        ASSERT_NE(link, nullptr) << depth;
        if (depth % 2)
        {
            EXPECT_EQ(GetObjectField(link, "self"), nullptr) << "a field of its own class is never made";
        }
        link = GetObjectField(link, "next");
    }
    EXPECT_EQ(link, nullptr) << "the depth-8 object ends at its next field";
    MonoBehaviour* copy = m_Objects.Unbound();
    // The read must stop at the same depth as the write. One level more or less would shift
    // everything behind the chain and change the number of bytes read.
    EXPECT_EQ(ReadObjectBytes(*copy, bytes).bytesRead, bytes.size());
}

// ---- Arrays and lists read into existing objects

TEST_F(ScriptFieldTest, ReadingReplacesPlainArraysAndKeepsNestedArraysOfTheSameLength)
{
    // Source and target share one script, so the reference in the bytes names the script the
    // target is already bound to.
    MonoScript* script = m_Objects.Script("FieldCollections");
    MonoBehaviour* source = m_Objects.Unbound();
    source->SetScript(PPtr<MonoScript>(script));
    MonoClass* itemClass = FieldTestClass("Item");
    // Makes constructed items, not nulls, so that the identity of a single element can be followed
    // through the read.
    auto items = [itemClass](int count) {
        std::vector<MonoObject*> made;
        for (int i = 0; i < count; ++i)
            made.push_back(NewScriptObject("Item"));
        return reinterpret_cast<MonoObject*>(NewObjectArray(itemClass, made));
    };
    // Four items where the constructor makes three, so the length that is read cannot be mistaken
    // for the initial one.
    SetObjectField(source->GetInstance(), "items", items(4));
    const Bytes bytes = WriteObjectBytes(*source);

    // Bound to the same script, so reading keeps the instance it has.
    MonoBehaviour* target = m_Objects.Unbound();
    target->SetScript(PPtr<MonoScript>(script));
    MonoObject* instance = target->GetInstance();
    SetObjectField(instance, "items", items(4));
    // A strong, unpinned handle: it keeps the old array alive even if the field is replaced and
    // still gives its current address if the collector moves it. A new object can thus not take
    // the old one's place and look the same.
    const uint32_t arrayHandle = mono_gchandle_new(GetObjectField(instance, "items"), false);
    const uint32_t elementHandle =
        mono_gchandle_new(mono_array_get(GetArrayField(instance, "items"), MonoObject*, 2), false);
    MonoObject* ints = GetObjectField(instance, "ints");
    // Any count other than the stored 3 would do. 5 stays within the backing array of 8, so the
    // list remains valid until it is read.
    SetValueField<int32_t>(ints, "_size", 5);
    const uint32_t listHandle = mono_gchandle_new(ints, false);

    ASSERT_EQ(ReadObjectBytes(*target, bytes).bytesRead, bytes.size());
    EXPECT_EQ(target->GetInstance(), instance);
    // The array is reused when the lengths agree, here 4 and 4, and its elements are filled in
    // place. References that scripts hold to them stay good.
    EXPECT_EQ(GetObjectField(instance, "items"), mono_gchandle_get_target(arrayHandle)) << "same length: kept";
    EXPECT_EQ(mono_array_get(GetArrayField(instance, "items"), MonoObject*, 2),
              mono_gchandle_get_target(elementHandle));
    // The list object stays; its count and backing array become what was read.
    EXPECT_EQ(GetObjectField(instance, "ints"), mono_gchandle_get_target(listHandle));
    EXPECT_EQ(ListCount(GetObjectField(instance, "ints")), 3);
    EXPECT_EQ(GetScriptingArrayLength(ListItems(GetObjectField(instance, "ints"))), 3);

    // Two items against four in the bytes. The array cannot be reused now, and the read has to
    // make a new one.
    SetObjectField(instance, "items", items(2));
    const uint32_t shortHandle = mono_gchandle_new(GetObjectField(instance, "items"), false);
    ASSERT_EQ(ReadObjectBytes(*target, bytes).bytesRead, bytes.size());
    EXPECT_NE(GetObjectField(instance, "items"), mono_gchandle_get_target(shortHandle)) << "other length: replaced";
    EXPECT_EQ(GetScriptingArrayLength(GetArrayField(instance, "items")), 4);
    // Strong handles keep their targets alive until they are freed, beyond the end of the test.
    for (uint32_t handle : {arrayHandle, elementHandle, listHandle, shortHandle})
        mono_gchandle_free(handle);
}

// ---- References

TEST_F(ScriptFieldTest, AReferenceOfAnotherClassThanTheFieldsReadsAsNull)
{
    GameObject* go = m_Objects.GameObjectWithTransform("Target");
    MonoBehaviour* source = m_Objects.Behaviour("TargetsTransform");
    MonoObject* transform = Twin(TransformOf(go));
    SetObjectField(source->GetInstance(), "target", transform);
    SetObjectField(source->GetInstance(), "targets",
                   reinterpret_cast<MonoObject*>(NewObjectArray(mono_object_get_class(transform), {transform})));
    // Not const, as the script reference within it is overwritten twice below.
    Bytes bytes = WriteObjectBytes(*source);

    // The same bytes with the script reference of the GameObject-typed class.
    MonoScript* other = m_Objects.Script("TargetsGameObject");
    const int32_t otherID = other->GetInstanceID();
    // Byte 12 follows m_GameObject (8) and m_Enabled with its padding (4). The first four bytes of
    // m_Script hold the script's instance ID as it is, so replacing them makes another class read
    // the same fields.
    std::memcpy(&bytes[12], &otherID, 4);
    MonoBehaviour* copy = m_Objects.Unbound();
    // A reference takes the same space whatever its class, so the whole stream is read even though
    // the references are not accepted.
    ASSERT_EQ(ReadObjectBytes(*copy, bytes).bytesRead, bytes.size());
    ASSERT_NE(copy->GetInstance(), nullptr);
    EXPECT_EQ(copy->GetScriptClassName(), "TargetsGameObject");
    EXPECT_EQ(GetObjectField(copy->GetInstance(), "target"), nullptr);
    MonoArray* targets = GetArrayField(copy->GetInstance(), "targets");
    // The array keeps its length of one. Only the element that does not fit becomes null, so the
    // indices of others would not shift.
    ASSERT_EQ(GetScriptingArrayLengthOrZero(targets), 1);
    EXPECT_EQ(mono_array_get(targets, MonoObject*, 0), nullptr);

    // Read by the class it was written for, the same bytes give the transform.
    const int32_t sourceScriptID = source->GetScript()->GetInstanceID();
    // Puts the original script back, which shows that the nulls above came from the class of the
    // field and not from the bytes.
    std::memcpy(&bytes[12], &sourceScriptID, 4);
    MonoBehaviour* same = m_Objects.Unbound();
    ReadObjectBytes(*same, bytes);
    EXPECT_EQ(GetObjectField(same->GetInstance(), "target"), transform);
}

TEST_F(ScriptFieldTest, TheReferencePassStoresOnlyWhenItWritesBack)
{
    GameObject* first = m_Objects.GameObjectWithTransform("First");
    GameObject* second = m_Objects.GameObjectWithTransform("Second");
    MonoBehaviour* kinds = m_Objects.Behaviour("FieldKinds");
    MonoObject* instance = kinds->GetInstance();
    MonoObject* firstTransform = Twin(TransformOf(first));
    SetObjectField(instance, "target", Twin(first));
    SetObjectField(instance, "transforms",
                   reinterpret_cast<MonoObject*>(
                       NewObjectArray(mono_object_get_class(firstTransform), {firstTransform, nullptr})));
    MonoBehaviour* collections = m_Objects.Behaviour("FieldCollections");
    MonoObject* holder = collections->GetInstance();

    MapFunctor functor;
    // Each object is mapped to one of its own class, game object to game object and transform to
    // transform, so the new references fit the fields.
    functor.map[first->GetInstanceID()] = second->GetInstanceID();
    functor.map[TransformOf(first)->GetInstanceID()] = TransformOf(second)->GetInstanceID();
    Remap(*kinds, functor, false);
    Remap(*collections, functor, false);
    const auto handed = [&functor](int32_t id) {
        // Takes the first call with this identifier and tells whether it carried a script-field
        // flag. An identifier that was never handed over gives false as well, so one check covers
        // both.
        for (const auto& call : functor.calls)
            if (call.first == id)
                return (call.second & kScriptFieldMetaFlags) != 0;
        return false;
    };
    EXPECT_TRUE(handed(first->GetInstanceID()));
    EXPECT_TRUE(handed(TransformOf(first)->GetInstanceID()));
    // The functor answered with the second object, yet the field still holds the first: without
    // writing back the answers are dropped.
    EXPECT_EQ(GetObjectField(instance, "target"), Twin(first));
    EXPECT_EQ(mono_array_get(GetArrayField(instance, "transforms"), MonoObject*, 0), firstTransform);
    // A null array stays null in this pass, unlike the null list checked next.
    EXPECT_EQ(GetArrayField(holder, "transforms"), nullptr);
    MonoObject* list = GetObjectField(holder, "transformList");
    ASSERT_NE(list, nullptr) << "a null list field gets its new list in every pass";
    EXPECT_EQ(ListCount(list), 0);

    // The same functor again, so the only difference from the first run is that the answers are
    // stored.
    Remap(*kinds, functor, true);
    Remap(*collections, functor, true);
    EXPECT_EQ(GetObjectField(instance, "target"), Twin(second));
    MonoArray* transforms = GetArrayField(instance, "transforms");
    ASSERT_EQ(GetScriptingArrayLengthOrZero(transforms), 2);
    EXPECT_EQ(mono_array_get(transforms, MonoObject*, 0), Twin(TransformOf(second)));
    // The map has no entry for an empty reference, and it stays empty after writing back.
    EXPECT_EQ(mono_array_get(transforms, MonoObject*, 1), nullptr);
    MonoArray* made = GetArrayField(holder, "transforms");
    ASSERT_NE(made, nullptr) << "written back, a null Transform[] becomes an empty array";
    EXPECT_EQ(GetScriptingArrayLength(made), 0);
}

// ---- Damaged counts

TEST_F(ScriptFieldTest, NestedCountsBeyondTheDataAreRefusedAndTheRestKeepsItsInitialValues)
{
    MonoScript* script = m_Objects.Script("FieldCollections");
    MonoBehaviour* source = m_Objects.Unbound();
    source->SetScript(PPtr<MonoScript>(script));
    // Undamaged bytes with the constructor's values. Each case below changes one count in its own
    // copy.
    const Bytes bytes = WriteObjectBytes(*source);
    // Script-field offsets of two counts in this layout (see the bytes test).
    constexpr size_t kItemsCount = 16 + 4 + 4 + 12 + 8;
    // The items count stands at 44, behind ints (16), the null floats and nullInts (4 each), bools
    // (12) and bytes (8). The items take 40 and the null itemList 4, which puts the empties count
    // at 88. Changing the fields of that script moves both.
    constexpr size_t kEmptiesCount = kItemsCount + 40 + 4;

    struct CountCase
    {
        const char* what;
        size_t offset;
        int32_t count;
        // Whether the read must report failure. The log and the fields behind the count are judged
        // by the same value.
        bool refused;
    };
    // An Item takes bytes, so its count can be measured against what is left. An EmptyItem takes
    // none, so that check can never stop it and a cap is needed: 1048577 is refused, while 1000 is
    // accepted though no bytes follow for the elements.
    const CountCase cases[] = {
        {"items beyond the bytes left", kItemsCount, 1000000, true},
        {"negative items", kItemsCount, -1, true},
        {"fieldless elements above the cap", kEmptiesCount, 1048577, true},
        {"fieldless elements below the cap", kEmptiesCount, 1000, false},
    };
    for (const CountCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes damaged = bytes;
        // The offset counts from the script part, so the native 24 bytes are added: the items
        // count lies at byte 68 of the stream.
        std::memcpy(&damaged[kNativePartSize + c.offset], &c.count, 4);
        // Made anew for each case, so the message count below covers one read only.
        LogCapture log;
        MonoBehaviour* copy = m_Objects.Unbound();
        const ReadResult read = ReadObjectBytes(*copy, damaged);
        EXPECT_EQ(read.failed, c.refused);
        MonoObject* instance = copy->GetInstance();
        // A refused count does not undo the binding: the behaviour keeps its instance with the
        // constructor's values.
        ASSERT_NE(instance, nullptr);
        // The fields after the refused count keep what the constructor gave them.
        // A refused count makes no array: items holds three, read or initial.
        EXPECT_EQ(GetScriptingArrayLengthOrZero(GetArrayField(instance, "items")), 3);
        // (The initial string array holds a null; a read one holds "" there.)
        MonoArray* strings = GetArrayField(instance, "strings");
        // This field lies behind both counts, so it tells how far the read came: null if it
        // stopped before, "" if it went through.
        EXPECT_EQ(mono_array_get(strings, MonoString*, 1) == nullptr, c.refused);
        EXPECT_EQ(log.Count(FormatString("The script fields of the behaviour %d (script FieldCollections) could not "
                                         "be read",
                                         copy->GetInstanceID())),
                  c.refused ? 1 : 0);
        if (!c.refused)
        {
            // All 1000 elements are there although the stream holds nothing for them but the
            // count.
            EXPECT_EQ(GetScriptingArrayLengthOrZero(GetArrayField(instance, "empties")), c.count);
        }
    }
}

// ---- The loading thread

TEST_F(ScriptFieldTest, ALevelReadOnTheLoadingThreadResolvesAReferenceFieldThere)
{
    TempFolder folder;
    const std::string path = folder / "level2";
    {
        ScriptAssetDescription description;
        description.name = description.className = "FieldKinds";
        description.assemblyName = "VeltoTestScripts.dll";
        MonoScript* script = CreateScriptAsset(description);
        auto* go = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        // No Transform is added, so path identifier 3 stays unused. The component keeps 4, since
        // the loading operation looks for it there and for the game object at 2.
        go->ResetToDefaults();
        MonoBehaviour* behaviour = AddScriptComponent(*go, *script);
        ASSERT_NE(behaviour->GetInstance(), nullptr);
        // The reference points to an object of the same file, which at the time of the read is
        // itself only on its way in.
        SetObjectField(behaviour->GetInstance(), "target", Twin(go));
        SerializedFileWriter writer(path);
        ASSERT_TRUE(writer.AddObject(*script, 1));
        ASSERT_TRUE(writer.AddObject(*go, 2));
        ASSERT_TRUE(writer.AddObject(*behaviour, 4));
        ASSERT_TRUE(writer.WriteToFile(path));
        // Destroyed before loading, so the reference cannot be resolved to the builder's own game
        // object.
        Object::Destroy(behaviour);
        Object::Destroy(go);
        Object::Destroy(script);
    }
    auto manager = std::make_unique<PathNamePersistentManager>(0, 2);
    // Kept this time, because its findings are read below. It is released when the test ends.
    const auto load = LoadLevel(*manager, path);
    EXPECT_TRUE(load->offMainThread);
    const int32_t goID = manager->GetInstanceIDForFileObject(path, 2);
    // Also rules out the two other outcomes: -1, if the component was not found in the queue, and
    // 0, if the field was null at that moment.
    EXPECT_EQ(load->targetID, goID);
    EXPECT_TRUE(load->targetStillQueued) << "resolved the loading thread's way, not integrated there";
    // The objects go first and the manager that read them after, as in the round trips.
    DestroyTestObjects({manager->GetInstanceIDForFileObject(path, 1), goID});
    manager.reset();
}

// ---- The list binding

TEST_F(ScriptFieldTest, TheListsCountFieldIsBoundByName)
{
    MonoBehaviour* collections = m_Objects.Behaviour("FieldCollections");
    MonoClassField* ints = FieldNamed(collections->GetInstance(), "ints");
    MonoType* type = mono_field_get_type(ints);
    // The lookup is given the field's declared type, not a list object, so it would work for a
    // field that is still null.
    MonoClassField* size = GetListSizeField(mono_type_get_type(type), type);
    ASSERT_NE(size, nullptr);
    // ListCount and ListItems read the same two fields by these names, so the checks here also
    // cover what the other tests build on.
    EXPECT_STREQ(mono_field_get_name(size), "_size");
    EXPECT_STREQ(mono_field_get_name(GetListItemsField(GetGenericListClass(mono_type_get_type(type), type))), "_items");
    MonoType* arrayType = mono_field_get_type(FieldNamed(collections->GetInstance(), "nullInts"));
    // An int[] is no list. The null result is what tells the two kinds apart, as both hold a run
    // of ints.
    EXPECT_EQ(GetListSizeField(mono_type_get_type(arrayType), arrayType), nullptr);
}
} // namespace
