#pragma once
// Two of the ways assets reach the game besides scenes:
//
// - The engine's built-in resources: a fixed table from (file name, class) to
//   an object of the built-in resources file, filled once at graphics start-up
//   (BuiltinResourceManager::InitializeResources). Nothing is loaded until an
//   entry is asked for.
// - The project's "Resources" folders: the ResourceManager (manager slot 14,
//   read from "mainData") maps lower-case paths, without extension, to objects.
//
// Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

// ---- Built-in resources

// One entry of the built-in resource list: the file name it is asked for by,
// the registered name of its class and where it lies in the built-in
// resources file. The data builder writes the file from the same list.
struct BuiltinResourceEntry
{
    const char* name;
    const char* className;
    int32_t pathID;
};

// The whole list, in the order it is registered.
std::span<const BuiltinResourceEntry> GetBuiltinResourceEntries();

class BuiltinResourceManager
{
public:
    // How the engine names the built-in resources file; the persistent manager
    // is told at start-up where it really lies (kBuiltinResourceDataPath below
    // the application folder).
    static constexpr const char* kResourceFileName = "Library/velto default resources";
    static constexpr const char* kBuiltinResourceDataPath = "Data/velto default resources";

    struct Resource
    {
        const char* name;
        int32_t classID;
        int32_t pathID;
        int32_t instanceID;
    };

    // Once, during graphics start-up: sets the file name, registers every
    // entry of GetBuiltinResourceEntries and sorts the table. Nothing is loaded.
    void InitializeResources();
    // Whether the built-in resources file is there and opens; when not, one
    // error names it, what it holds and what follows: each resource asked of
    // it still gives its own error.
    bool CheckResourceFile();
    // The class is looked up by its registered name; an unknown one is logged and skipped.
    void RegisterResource(const char* name, const char* className, int32_t pathID);
    void RegisterShader(const char* name, int32_t pathID);

    // The object of the entry (loaded on first use), or null: silently for a
    // (name, class) pair that is not registered, with an error when the
    // registered object cannot be loaded or is of another class.
    Object* GetResource(int32_t classID, const std::string& name);
    template <class T>
    T* GetResource(const std::string& name)
    {
        return static_cast<T*>(GetResource(T::kClassID, name));
    }

    const std::string& GetResourceFile() const { return m_ResourceFile; }
    const std::vector<Resource>& GetResources() const { return m_Resources; }

private:
    void RegisterResourceWithClassID(const char* name, int32_t classID, int32_t pathID);

    std::vector<Resource> m_Resources;
    std::string m_ResourceFile;
};

BuiltinResourceManager& GetBuiltinResourceManager();

// ---- Resources folders

class ResourceManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(ResourceManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(ResourceManager)
public:
    typedef std::multimap<std::string, PPtr<Object>> Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    ResourceManager(BaseAllocator* allocator, int32_t mode);

    // Keeps itself but not its contents when unused assets are collected.
    bool SkipInReferenceMarking() const override { return true; }

    // The entries whose key is the path in lower case, in container order.
    Range GetResources(const std::string& path) const;
    // For the data builder and tests: adds an entry under the lower-cased path.
    void AddResource(const std::string& path, Object* object);
    const Container& GetContainer() const { return m_Container; }

private:
    Container m_Container;
};

// Manager slot 14; null while it is empty.
ResourceManager* GetResourceManager();

// What loading by path from the "Resources" folders gives for a class: the
// first entry whose object (loaded when needed) derives from the class, else,
// for a game object, its first component of that class; null when none does.
Object* LoadResourceOfClass(const std::string& path, int32_t classID);
