/*
 * Keeps two process-wide registries of provider functions, one keyed by place in the built-in
 * resource list and one by path identifier, and turns them into one serialized file. Registration
 * only checks the request and stores the function; no object is made until a build runs. Both
 * build functions share MakeWriter, which calls the providers, checks and adds their objects, and
 * leaves the caller to serialize to memory or to disk. The registries outlive a build, so a second
 * build calls the providers again. Register before building, because an entry without a provider
 * is passed over without an error.
 */
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <cstdint>
#include <map>
#include <memory>

namespace
{
// Engine objects are released through Object::Destroy rather than delete, so the owning pointer
// needs its own deleter.
struct DestroyObject
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<Object, DestroyObject> OwnedObject;

// Keyed by the entry's place in GetBuiltinResourceEntries, so the file is
// written in the list's order whatever order providers were registered in.
std::map<size_t, BuiltinResourceProvider>& Providers()
{
    // Constructed on the first call, so the map exists even when a provider is registered during
    // static initialization.
    static std::map<size_t, BuiltinResourceProvider> providers;
    return providers;
}

// Library objects by path identifier.
std::map<int32_t, BuiltinResourceProvider>& LibraryObjects()
{
    static std::map<int32_t, BuiltinResourceProvider> objects;
    return objects;
}

// Fills `writer` from both registries. The made objects are handed to the caller in `objects`
// because serialization happens after this returns, and they have to stay alive until then. On
// failure the objects made so far are still in `objects` and are freed with it.
bool MakeWriter(SerializedFileWriter& writer, std::vector<OwnedObject>& objects, std::string* error)
{
    const std::span<const BuiltinResourceEntry> entries = GetBuiltinResourceEntries();
    for (const auto& [index, provider] : Providers())
    {
        // `index` was found by RegisterBuiltinResourceProvider in this same list, so it is in
        // range as long as the list does not change between registration and build.
        const BuiltinResourceEntry& entry = entries[index];
        const int32_t classID = Object::ClassIDForName(entry.className);
        // Checked before the provider is called, so no object is made for a class the engine has
        // not registered.
        if (!Object::FindClassRecord(classID))
            return FailWithError(
                error, FormatString("Built-in resource %s has the unknown class %s", entry.name, entry.className));
        OwnedObject object(provider());
        if (!object)
            return FailWithError(error, FormatString("Built-in resource %s (%s): its provider made no object",
                                                     entry.name, entry.className));
        // The class must match exactly; an object of a derived class is refused too.
        if (object->GetClassID() != classID)
            return FailWithError(error, FormatString("Built-in resource %s (%s): its provider made a %s", entry.name,
                                                     entry.className, Object::ClassNameOf(object.get()).c_str()));
        // Replaces any name the provider gave the object. Library objects below keep the name
        // their provider set.
        object->SetName(entry.name);
        if (!writer.AddObject(*object, entry.pathID))
            return FailWithError(
                error, FormatString("Built-in resource %s cannot take path identifier %d", entry.name, entry.pathID));
        // Until this move the local owner destroys the object on each early return above.
        objects.push_back(std::move(object));
    }
    // These have no list entry to compare with, so only a null object or a refused path identifier
    // stops the build. They are added after the entries, in ascending path identifier order.
    for (const auto& [pathID, provider] : LibraryObjects())
    {
        OwnedObject object(provider());
        if (!object)
            return FailWithError(error,
                                 FormatString("Built-in library object %d: its provider made no object", pathID));
        if (!writer.AddObject(*object, pathID))
            return FailWithError(error,
                                 FormatString("Built-in library object %d cannot take its path identifier", pathID));
        objects.push_back(std::move(object));
    }
    return true;
}
} // namespace

bool RegisterBuiltinResourceProvider(const std::string& name, const std::string& className,
                                     BuiltinResourceProvider provider, std::string* error)
{
    const std::span<const BuiltinResourceEntry> entries = GetBuiltinResourceEntries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (name != entries[i].name || className != entries[i].className)
            continue;
        if (!provider)
            return FailWithError(error, FormatString("Built-in resource %s (%s): the provider is empty", name.c_str(),
                                                     className.c_str()));
        // The key is the place in the list, so the third entry is stored under 2. When the key is
        // taken, emplace leaves the first provider in force.
        if (!Providers().emplace(i, std::move(provider)).second)
            return FailWithError(error, FormatString("Built-in resource %s (%s) already has a provider", name.c_str(),
                                                     className.c_str()));
        return true;
    }
    return FailWithError(error,
                         FormatString("There is no built-in resource %s of class %s", name.c_str(), className.c_str()));
}

bool RegisterBuiltinLibraryObject(int32_t pathID, BuiltinResourceProvider provider, std::string* error)
{
    if (pathID <= 0)
        return FailWithError(error, FormatString("Built-in library object %d: path identifiers are positive", pathID));
    if (!provider)
        return FailWithError(error, FormatString("Built-in library object %d: the provider is empty", pathID));
    // Compared with the whole list, including entries that have no provider yet, so a provider
    // registered later cannot collide with this object.
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
        if (entry.pathID == pathID)
            return FailWithError(
                error, FormatString("Built-in library object %d: the path identifier is %s's", pathID, entry.name));
    if (!LibraryObjects().emplace(pathID, std::move(provider)).second)
        return FailWithError(error, FormatString("Built-in library object %d is already registered", pathID));
    return true;
}

// Destroys the stored functions along with whatever they captured; files already built are
// unaffected.
void ClearBuiltinResourceProviders()
{
    Providers().clear();
    LibraryObjects().clear();
}

bool BuildBuiltinResourcesFile(std::vector<uint8_t>& bytes, std::string* error)
{
    SerializedFileWriter writer(BuiltinResourceManager::kResourceFileName);
    // Declared after the writer, so the objects are destroyed before it on return. The bytes have
    // to be taken while both are alive.
    std::vector<OwnedObject> objects;
    if (!MakeWriter(writer, objects, error))
        return false;
    bytes = writer.WriteToMemory();
    return true;
}

bool WriteBuiltinResourcesFile(const std::string& path, std::string* error)
{
    SerializedFileWriter writer(BuiltinResourceManager::kResourceFileName);
    std::vector<OwnedObject> objects;
    // A failure here returns before the path is touched, so an existing file there stays as it
    // was.
    if (!MakeWriter(writer, objects, error))
        return false;
    if (!writer.WriteToFile(path))
        return FailWithError(error, "The built-in resources file could not be written to " + path);
    return true;
}
