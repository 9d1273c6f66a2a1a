/*
 * Starts the engine once per process and builds everything else on that: class lookups go through
 * the one manager, and new objects and behaviours go through the lookups. The field helpers
 * resolve a name on the object's class and its bases, and the object, string, array and list
 * helpers are casts over the same two accessors. Behaviours made through ScriptFieldObjects are
 * recorded by instance ID and destroyed with it. Bytes from WriteObjectBytes can be given to
 * ReadObjectBytes on a second behaviour, or cut down to their script part for comparison.
 */
#pragma once
// What the script-field tests share: the engine started with the test
// scripts' script manager, bound script components of a test script class,
// their managed fields by name, and a behaviour written to bytes and read
// back from them (identifiers stored as they are, as cloning does).

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline MonoManager* StartScriptFieldEngine()
{
    // The initialiser runs on the first call only. Later calls return the same manager, or the
    // same null if the assemblies did not all load, so a failed start is not tried again.
    static MonoManager* manager = [] {
        StartMonoRuntimeForTests();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        SetBaseFolder(TestDataFolder());
        MonoManager* made = CreateTestMonoManager();
        const bool loaded = made->ReloadAssemblies(made->GetAvailableAssemblyMask()) == MonoManager::kEverythingLoaded;
        return loaded ? made : nullptr;
    }();
    return manager;
}

inline MonoClass* FieldTestClass(const char* name)
{
    // Needs a started engine, because the manager is used here without a check. The test fixture's
    // SetUp asserts that before a test body runs.
    return StartScriptFieldEngine()->FindClass("", name);
}

// ---- Managed fields by name

inline MonoClassField* FieldNamed(MonoObject* object, const char* name)
{
    MonoClassField* field = nullptr;
    // Goes from the object's own class towards its bases, so a field of a derived class is found
    // before one of the same name further up.
    for (MonoClass* klass = mono_object_get_class(object); klass && !field; klass = mono_class_get_parent(klass))
        field = mono_class_get_field_from_name(klass, name);
    // A missing field fails the test without stopping it. Callers therefore get null and skip
    // their access.
    EXPECT_NE(field, nullptr) << name;
    return field;
}

template <class T>
T GetValueField(MonoObject* object, const char* name)
{
    // Mono copies the field's own size into this variable, so T must be as large as the managed
    // field: a C# bool is read as uint8_t, not int32_t. A missing field gives zero or null.
    T value{};
    if (MonoClassField* field = FieldNamed(object, name))
        mono_field_get_value(object, field, &value);
    return value;
}

template <class T>
void SetValueField(MonoObject* object, const char* name, T value)
{
    if (MonoClassField* field = FieldNamed(object, name))
        mono_field_set_value(object, field, &value);
}

inline MonoObject* GetObjectField(MonoObject* object, const char* name)
{
    return GetValueField<MonoObject*>(object, name);
}

inline void SetObjectField(MonoObject* object, const char* name, MonoObject* value)
{
    // For a reference field Mono takes the object pointer itself, not the address of a variable
    // holding it. That is why this does not go through SetValueField.
    if (MonoClassField* field = FieldNamed(object, name))
        mono_field_set_value(object, field, value);
}

inline std::string GetStringField(MonoObject* object, const char* name)
{
    return ScriptingStringToStdString(reinterpret_cast<MonoString*>(GetObjectField(object, name)));
}

inline void SetStringField(MonoObject* object, const char* name, const char* text)
{
    // A null text stores a null reference, not an empty string. The tests need both, since a null
    // is written as length zero and read back as "".
    SetObjectField(object, name, text ? reinterpret_cast<MonoObject*>(CreateScriptingString(text)) : nullptr);
}

inline MonoArray* GetArrayField(MonoObject* object, const char* name)
{
    return reinterpret_cast<MonoArray*>(GetObjectField(object, name));
}

// A new array of the class holding the values (reference-free elements).
template <class T>
MonoArray* NewValueArray(MonoClass* elementClass, const std::vector<T>& values)
{
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, values.size());
    // A plain store without a write barrier, which is why the elements must hold no references.
    for (size_t i = 0; i < values.size(); ++i)
        mono_array_set(array, T, i, values[i]);
    return array;
}

inline MonoArray* NewObjectArray(MonoClass* elementClass, const std::vector<MonoObject*>& values)
{
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, values.size());
    // References are stored with the collector's write barrier, unlike in NewValueArray.
    for (size_t i = 0; i < values.size(); ++i)
        mono_array_setref(array, i, values[i]);
    return array;
}

// A list's item count and its backing array.
inline int32_t ListCount(MonoObject* list)
{
    // The count can be smaller than the backing array: a list with capacity 8 and three items has
    // 3 here and a ListItems length of 8.
    return GetValueField<int32_t>(list, "_size");
}
inline MonoArray* ListItems(MonoObject* list)
{
    return GetArrayField(list, "_items");
}

inline MonoObject* NewScriptObject(const char* className)
{
    MonoObject* object = NewManagedObject(FieldTestClass(className));
    // Runs the parameterless constructor, so field initialisers have taken effect when the object
    // is returned.
    mono_runtime_object_init(object);
    return object;
}

inline MonoObject* CallInstanceMethod(MonoObject* object, const char* name)
{
    MonoMethod* method = mono_class_get_method_from_name(mono_object_get_class(object), name, 0);
    EXPECT_NE(method, nullptr) << name;
    MonoObject* exception = nullptr;
    // Passing an exception slot makes a managed exception come back as a value, which the check
    // below turns into a test failure.
    MonoObject* result = method ? mono_runtime_invoke(method, object, nullptr, &exception) : nullptr;
    EXPECT_EQ(exception, nullptr) << name;
    return result;
}

// ---- Objects the test destroys

class ScriptFieldObjects
{
public:
    ~ScriptFieldObjects() { DestroyTestObjects(m_Objects); }

    MonoScript* Script(const char* className)
    {
        MonoScript* script = CreateScriptForClass(FieldTestClass(className));
        EXPECT_NE(script, nullptr) << className;
        if (script)
            m_Objects.push_back(script->GetInstanceID());
        return script;
    }

    // Bound to the script (constructor run), not woken, without a game object.
    MonoBehaviour* Behaviour(const char* className)
    {
        // Unbound has already recorded the behaviour, so it is destroyed even when binding fails.
        MonoBehaviour* behaviour = Unbound();
        behaviour->SetScript(PPtr<MonoScript>(Script(className)));
        EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
        return behaviour;
    }

    // A fresh behaviour with no script: reading binds it as a load does.
    MonoBehaviour* Unbound()
    {
        auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
        m_Objects.push_back(behaviour->GetInstanceID());
        return behaviour;
    }

    Velto::GameObject* GameObjectWithTransform(const char* name)
    {
        auto* go = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        go->GetNameString() = name;
        m_Objects.push_back(go->GetInstanceID());
        go->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
        return go;
    }

    void Keep(Object& object) { m_Objects.push_back(object.GetInstanceID()); }

private:
    std::vector<int32_t> m_Objects;
};

// ---- The behaviour's bytes

inline std::vector<uint8_t> WriteObjectBytes(Object& object)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    object.VirtualWriteFields(writer);
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    // The data pointer of an empty vector may be null, so nothing is copied then.
    if (!bytes.empty())
        cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}

struct ReadResult
{
    // Compared with the size of the input, this shows whether the read took exactly what the write
    // produced.
    size_t bytesRead = 0;
    bool failed = false;
};

inline ReadResult ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, int32_t flags = 0)
{
    BlockMemoryCacher cache;
    cache.SetSize(bytes.size());
    {
        // The scope ends the writer before a reader is opened on the same cache.
        BlockCacheWriter fill;
        fill.Init(cache);
        if (!bytes.empty())
            fill.Write(bytes.data(), bytes.size());
        fill.Finish();
    }
    BinaryReader reader(flags);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    object.VirtualReadFields(reader);
    ReadResult result;
    result.failed = reader.HasFailed();
    result.bytesRead = reader.GetCacheReader().End();
    return result;
}

// The bytes of the native part of a behaviour without a game object or name:
// m_GameObject (8), m_Enabled with padding (4), m_Script (8), empty m_Name (4).
constexpr size_t kNativePartSize = 24;

inline std::vector<uint8_t> ScriptFieldBytes(const std::vector<uint8_t>& bytes)
{
    // Shorter input gives an empty vector instead of iterators past the end. With 40 bytes, the
    // last 16 remain.
    return bytes.size() < kNativePartSize ? std::vector<uint8_t>()
                                          : std::vector<uint8_t>(bytes.begin() + kNativePartSize, bytes.end());
}

// The script field nodes of a behaviour's type tree (those after "m_Name").
inline std::vector<const TypeTree*> ScriptFieldNodes(const TypeTree& tree)
{
    // The pointers lead into the tree passed in, so that tree must outlive the result.
    std::vector<const TypeTree*> nodes;
    bool after = false;
    for (const TypeTree& child : tree.m_Children)
    {
        if (after)
            nodes.push_back(&child);
        // Set after the push above, so "m_Name" itself is left out and collecting starts with the
        // child behind it.
        after = after || child.m_Name == "m_Name";
    }
    return nodes;
}

inline std::vector<std::string> NodeNames(const std::vector<const TypeTree*>& nodes)
{
    std::vector<std::string> names;
    for (const TypeTree* node : nodes)
        names.push_back(node->m_Name);
    return names;
}

inline std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name);
    return names;
}
