#pragma once
// The script manager (manager slot 5): loads the script assemblies named in
// "mainData", maps every native class identifier to its managed class, and
// caches the managed classes and methods the engine calls by name. Main thread.
//
// Assembly list: entry 0 is the managed engine API (VeltoEngine.dll, the image
// every engine-class lookup searches), entry 1 is never loaded by the player,
// entries from 2 on are the game's script assemblies; all relative to the
// "Managed" folder of the data folder.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A script asset (MonoScript) as the manager's script list names it: only by
// reference, so the list loads and saves before the script class exists.
struct MonoScriptReference
{
    static constexpr int32_t kClassID = CLASS_MonoScript;
    static const char* GetClassStringStatic() { return "MonoScript"; }
};
typedef PPtr<MonoScriptReference> MonoScriptPPtr;

// Managed classes and methods the engine uses by name; all null until the
// engine assembly is loaded, and again when it fails to load.
struct CommonScriptingClasses
{
    MonoClass* monoBehaviour = nullptr;
    MonoClass* component = nullptr;
    MonoClass* scriptableObject = nullptr;
    MonoClass* vector2 = nullptr;
    MonoClass* vector3 = nullptr;
    MonoClass* vector4 = nullptr;
    MonoClass* rect = nullptr;
    MonoClass* quaternion = nullptr;
    MonoClass* matrix4x4 = nullptr;
    MonoClass* resolution = nullptr;
    MonoClass* particle = nullptr;
    MonoClass* color = nullptr;
    MonoClass* color32 = nullptr;
    MonoClass* raycastHit = nullptr;
    MonoClass* animationState = nullptr;
    MonoClass* collider = nullptr;
    MonoClass* camera = nullptr;
    MonoClass* renderTexture = nullptr;
    MonoClass* layerMask = nullptr;
    MonoClass* serializeField = nullptr;
    MonoClass* systemEnum = nullptr;
    MonoClass* iEnumerator = nullptr;
    MonoClass* systemUInt16 = nullptr;
    MonoClass* systemUInt32 = nullptr;
    MonoClass* systemInt16 = nullptr;
    MonoClass* systemInt32 = nullptr;
    MonoClass* systemByte = nullptr;
    MonoClass* systemString = nullptr;
    MonoClass* systemSingle = nullptr;
    MonoClass* systemDouble = nullptr;
    MonoClass* waitForSeconds = nullptr;
    MonoClass* waitForFixedUpdate = nullptr;
    MonoClass* waitForEndOfFrame = nullptr;
    MonoClass* www = nullptr;
    MonoClass* iPhoneKeyboard = nullptr;
    MonoClass* mesh = nullptr;
    MonoClass* coroutine = nullptr;
    MonoClass* collision = nullptr;
    MonoClass* contactPoint = nullptr;
    MonoClass* controllerColliderHit = nullptr;
    MonoClass* event = nullptr;
    MonoClass* engineObject = nullptr;
    MonoClass* hideInInspector = nullptr;
    MonoClass* serializePrivateVariables = nullptr;
    MonoClass* rpc = nullptr;
    MonoClass* hostData = nullptr;
    MonoClass* bitStream = nullptr;
    MonoClass* networkPlayer = nullptr;
    MonoClass* networkViewID = nullptr;
    MonoClass* networkMessageInfo = nullptr;
    MonoClass* guiStyle = nullptr;
    MonoClass* animationCurve = nullptr;
    MonoClass* boneWeight = nullptr;
    MonoMethod* invokeMember = nullptr;
    MonoMethod* invokeStatic = nullptr;
    MonoMethod* getRequiredComponents = nullptr;
    MonoMethod* checkIsEditorScript = nullptr;
    MonoMethod* extractStackTrace = nullptr;
    MonoMethod* extractStringFromException = nullptr;
    MonoMethod* postprocessStacktrace = nullptr;
    MonoMethod* beginGUI = nullptr;
    MonoMethod* endGUI = nullptr;
    MonoMethod* beginWindows = nullptr;
    MonoMethod* beginTabControlSearch = nullptr;
    MonoMethod* endTabControlSearch = nullptr;
    MonoMethod* getKeyboardControl = nullptr;
    MonoMethod* setKeyboardControl = nullptr;
    MonoMethod* endWindows = nullptr;
    MonoMethod* cullAllTerrains = nullptr;
    MonoMethod* cullAllTerrainsShadowCaster = nullptr;
    MonoMethod* callLogCallback = nullptr;
    MonoClass* detailPrototype = nullptr;
    MonoClass* treePrototype = nullptr;
    MonoClass* treeInstance = nullptr;
    MonoClass* splatPrototype = nullptr;
    MonoClass* animationEvent = nullptr;
    MonoClass* assetBundleRequest = nullptr;
    MonoClass* assetBundleCreateRequest = nullptr;
    MonoClass* asyncOperation = nullptr;
    MonoClass* cacheIndex = nullptr;
    MonoClass* cachedFile = nullptr;
    MonoClass* keyframe = nullptr;
    MonoClass* idList = nullptr;
    MonoClass* inputEvent = nullptr;
    MonoClass* proceduralPropertyDescription = nullptr;
    MonoMethod* setProjectFolder = nullptr;
};

class MonoManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(MonoManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(MonoManager)
public:
    enum AssemblyLoadResult : int32_t
    {
        kEverythingLoaded = 0,
        kFailedLoadingScriptAssemblies = 1,
        kFailedLoadingEngineAssembly = 2,
    };
    static constexpr int kEngineAssembly = 0;
    static constexpr int kFirstGameAssembly = 2;

    // One flag per entry of the assembly list: load it.
    typedef std::vector<bool> AssemblyMask;
    typedef std::set<MonoScriptPPtr> ScriptSet;

    // Takes manager slot 5; class tables sized to the registered classes.
    MonoManager(BaseAllocator* allocator, int32_t mode);
    // Unpublishes the class tables and leaves slot 5.
    ~MonoManager() override;

    // Loads the assemblies (ReloadAssemblies with GetAvailableAssemblyMask).
    void AfterLoad(int32_t mode) override;

    // Entry 0 always, entry 1 never, the others when their file exists.
    AssemblyMask GetAvailableAssemblyMask() const;
    // "Managed/" + name, relative to the base folder.
    std::string GetAssemblyPath(int index) const;
    // 0: everything asked for loaded; 1: some assembly failed (each logged);
    // 2: the engine assembly is not loaded, every class table is empty.
    [[nodiscard]] AssemblyLoadResult ReloadAssemblies(const AssemblyMask& mask);

    // Registered identifiers only (no bounds check beyond the table's size).
    MonoClass* GetClassForClassID(int32_t classID) const { return m_ClassIDToClass[static_cast<size_t>(classID)]; }
    MonoVTable* GetVTableForClassID(int32_t classID) const { return m_ClassIDToVTable[static_cast<size_t>(classID)]; }
    // VeltoEngine.<name> of the engine image; a missing class that is not
    // optional logs "Mono Class %s couldn't be found! ...".
    MonoClass* FindEngineClass(const char* name, bool optional = false) const;
    // A method of VeltoEngine.<className> in any loaded image, any argument count;
    // null, logged, when missing. The namespace form logs nothing.
    MonoMethod* FindEngineMethod(const char* className, const char* methodName) const;
    MonoMethod* FindEngineNamespaceMethod(const char* className, const char* methodName) const;
    // The first match over the loaded images, in assembly order.
    MonoClass* FindClass(const char* nameSpace, const char* name) const;
    MonoClass* FindClassInAssembly(const std::string& assemblyName, const char* nameSpace, const char* name) const;
    int GetAssemblyIndexByName(const std::string& fileName) const;
    int GetAssemblyIndexOfImage(MonoImage* image) const;

    MonoImage* GetEngineImage() const { return m_ScriptImages.empty() ? nullptr : m_ScriptImages[kEngineAssembly]; }
    MonoImage* GetScriptImage(int index) const;
    const CommonScriptingClasses& GetCommonClasses() const { return m_CommonClasses; }

    // The assemblies the build's scripts need that are not loaded, as
    // "Managed/<name>" paths: each that failed to load (logged then), and each
    // listed one whose file is missing while a script of m_Scripts names it
    // (logged now, as a failed load). Resolves the script list.
    std::vector<std::string> FindMissingScriptAssemblies();

    ScriptSet& GetScripts() { return m_Scripts; }
    std::vector<std::string>& GetAssemblyNames() { return m_AssemblyNames; }
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }

private:
    void LoadAssemblies(const AssemblyMask& mask);
    void BuildClassIDTable(MonoImage* engineImage);
    MonoClass* FindManagedClassForClassID(MonoImage* engineImage, MonoClass* objectClass, int32_t classID) const;
    void SetupCommonClasses();
    void PublishClassTables();

    ScriptSet m_Scripts;
    std::vector<std::string> m_AssemblyNames;
    std::vector<MonoImage*> m_ScriptImages;
    std::vector<MonoClass*> m_ClassIDToClass;
    std::vector<MonoVTable*> m_ClassIDToVTable;
    CommonScriptingClasses m_CommonClasses;
    // Assembly indices asked for that did not load.
    std::vector<int> m_FailedAssemblies;
};

// The manager in slot 5, or null.
MonoManager* GetMonoManagerPtr();
// The manager in slot 5; it must exist.
MonoManager& GetMonoManager();

// The method of the class named className in namespace VeltoEngine, else
// VeltoEditor, else VeltoEditorInternal, over all loaded images; null when none.
MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName);

// The class tables published for wrapper creation (null, 0 while no manager
// has built them).
MonoVTable* const* GetPublishedClassIDToVTable(size_t* size);
