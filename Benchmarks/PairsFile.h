#pragma once
// The level-sized file the loading benchmarks read: 100,000 game objects, each
// with its transform (200,000 objects), written by the data builder; game
// object 2i + 1 is named "Pair i" and lists its transform 2i + 2. Written once
// per process into /tmp and removed by RemovePairsFile.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace pairs_file
{
constexpr int32_t kPairs = 100000;
constexpr int32_t kObjects = 2 * kPairs;

template <class T>
T* Create()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

inline bool& PairsFileWritten()
{
    static bool written = false;
    return written;
}

// The engine classes must be registered before the first call.
inline const std::string& PairsFile()
{
    static const std::string path = [] {
        std::string file = "/tmp/velto-bench-pairs-" + std::to_string(getpid()) + ".assets";
        SerializedFileWriter writer(file);
        std::vector<Object*> objects;
        objects.reserve(kObjects);
        for (int32_t i = 0; i < kPairs; ++i)
        {
            auto* go = Create<Velto::GameObject>();
            auto* transform = Create<Transform>();
            go->GetNameString() = "Pair " + std::to_string(i);
            Velto::GameObject::ComponentPair pair(CLASS_Transform, CachedPPtr<Velto::Component>());
            pair.second.SetUnresolvedInstanceID(transform->GetInstanceID());
            go->GetComponentContainerInternal().push_back(pair);
            transform->GetGameObjectReference().SetUnresolvedInstanceID(go->GetInstanceID());
            writer.AddObject(*go, 2 * i + 1);
            writer.AddObject(*transform, 2 * i + 2);
            objects.push_back(go);
            objects.push_back(transform);
        }
        if (!writer.WriteToFile(file))
            FatalErrorString("Cannot write the benchmark file");
        for (Object* object : objects)
            Object::DeleteLocked(object);
        PairsFileWritten() = true;
        return file;
    }();
    return path;
}

inline void RemovePairsFile()
{
    if (PairsFileWritten())
        std::remove(PairsFile().c_str());
}

// Deletes the loaded objects (their links cleared first, so no destructor
// follows a reference into a deleted object); the number that were live.
inline int32_t DeleteLoadedPairs(const std::vector<int32_t>& ids)
{
    int32_t live = 0;
    for (int32_t id : ids)
    {
        if (Object* object = Object::FindByInstanceID(id))
        {
            ++live;
            if (object->GetClassID() == CLASS_GameObject)
                static_cast<Velto::GameObject*>(object)->GetComponentContainerInternal().clear();
            else
                static_cast<Velto::Component*>(object)->GetGameObjectReference().SetUnresolvedInstanceID(0);
        }
    }
    for (int32_t id : ids)
        Object::DeleteLocked(Object::FindByInstanceID(id));
    return live;
}

// Reads every byte of the file (the baseline the loads are compared with).
inline std::vector<char> ReadAll(const std::string& path)
{
    std::vector<char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(read);
    std::fclose(file);
    return bytes;
}
} // namespace pairs_file
