/*
 * Loads the player's managed assemblies into the Mono runtime and keeps the lookups that tie
 * native classes to managed ones. After deserialization, AfterLoad builds a mask of the assemblies
 * present and ReloadAssemblies loads them, records the failures and, if the engine assembly
 * loaded, fills the class ID tables and then the common classes, in that order. Assembly names,
 * masks and images share one index, with a null image for an assembly that is not loaded. The
 * class ID tables are also published through file-level pointers that borrow the manager's
 * storage, so they must be published again whenever the tables are reallocated.
 */
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

VELTO_IMPLEMENT_CLASS(MonoManager)
VELTO_IMPLEMENT_TRANSFER(MonoManager)

namespace
{
constexpr uint32_t kAssemblyLoadError = 0x44;
const char kManagedFolder[] = "Managed";
const char kEngineNamespace[] = "VeltoEngine";

// Read by wrapper creation without going through the manager.
MonoClass* const* gPublishedClasses = nullptr;
// Both pointers borrow the storage of the manager's vectors and are indexed by class ID.
// Reassigning those vectors can move the storage, so PublishClassTables must follow.
MonoVTable* const* gPublishedVTables = nullptr;
size_t gPublishedSize = 0;

// Set at the first check and not reset, so a later reload does not test again.
bool gFloatPrecisionChecked = false;

// A symbol file beside an assembly starts with this number (little-endian),
// then its version (two 32-bit words) and its 16-byte identity; a table of
// 32-bit words follows, the runtime's own reading of the rest: the file's
// whole length first, then where its sections and tables lie.
constexpr uint64_t kSymbolFileMagic = 0x45e82623fd7fa614ull;
// 8 bytes of number, 8 of version and 16 of identity come before the table: 8 + 8 + 16 = 32.
constexpr size_t kSymbolTableStart = 32;
// 32 + 20 * 4 = 112 bytes, the least a file must have before any table word is read. The highest
// word read is 15, the size after word 14, so every read stays inside this length.
constexpr size_t kSymbolHeaderBytes = kSymbolTableStart + 20 * sizeof(uint32_t);
// Words of the table holding a section's or table's offset, each followed by
// its size: the data section, the compile units, the sources, the methods and
// the anonymous scopes.
constexpr size_t kSymbolSpanWords[] = {1, 4, 7, 10, 14};

// The caller must have checked the size against kSymbolHeaderBytes, as nothing is checked here.
// Word 4, for example, starts at byte 32 + 4 * 4 = 48. Each byte goes through unsigned char first,
// since a byte of 0x80 or more could otherwise be sign-extended and spoil the upper bits.
uint32_t SymbolTableWord(const std::string& bytes, size_t word)
{
    const size_t at = kSymbolTableStart + word * sizeof(uint32_t);
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Whether BYTES are a whole symbol file: its number, its own length, and
// every section and table within it. The runtime reads the tables where the
// file says they are, so a file cut short must not reach it.
bool IsWholeSymbolFile(const std::string& bytes)
{
    uint64_t magic = 0;
    if (bytes.size() < kSymbolHeaderBytes)
        return false;
    std::memcpy(&magic, bytes.data(), sizeof(magic));
    // The stored length must match exactly, so a file with bytes added at the end is refused as
    // well as one cut short.
    if (magic != kSymbolFileMagic || SymbolTableWord(bytes, 0) != bytes.size())
        return false;
    for (const size_t word : kSymbolSpanWords)
    {
        // The sum is made in 64 bits because two 32-bit words can overflow: offset 0xFFFFFFF0 with
        // size 0x20 gives 0x100000010 here, but would wrap to 0x10 in 32 bits and pass the test.
        const uint64_t end = uint64_t{SymbolTableWord(bytes, word)} + SymbolTableWord(bytes, word + 1);
        if (end > bytes.size())
            return false;
    }
    return true;
}

// The assembly's symbol file, when it is there and is one: it gives the
// assembly's methods their source lines in script errors. A build may come
// without symbols; one that has them for some assemblies only, or a symbol
// file that is not one (empty, zeroed, cut short), is damaged: the file is
// named, and the scripts run without it.
bool ReadSymbolFile(const std::string& relativePath, const std::string& absolutePath, bool symbolsShipped,
                    std::string& symbols)
{
    // The suffix is added to the full file name, so "Game.dll" is paired with "Game.dll.mdb".
    const std::string path = absolutePath + ".mdb";
    if (!IsFileCreated(path))
    {
        if (symbolsShipped)
            WarningString("The script symbols '" + relativePath +
                          ".mdb' are missing: errors in these scripts show no "
                          "source lines.");
        return false;
    }
    // On failure the output string may already hold the damaged bytes; the caller may use it only
    // when the answer is true.
    if (!ReadTextFile(symbols, path) || !IsWholeSymbolFile(symbols))
    {
        WarningString("The script symbols '" + relativePath +
                      ".mdb' are damaged: errors in these scripts show no "
                      "source lines.");
        return false;
    }
    return true;
}

// Assemblies must not change under the loading thread: every queued loading
// operation has to finish and the loading thread stop before assemblies load.
void WaitForLoadingOperationsAndStopLoadingThread()
{
    PreloadManager& preloadManager = GetPreloadManager();
    preloadManager.WaitForAllToComplete();
    preloadManager.Stop();
}

void InstallAssemblyHooks()
{
    // Security and verification are off in this runtime unless asked for;
    // only the platform-assembly test is ours.
    mono_security_set_core_clr_platform_callback(
        [](const char* path) -> mono_bool { return PlatformAssemblyCallback(path); });
}

// The managed float arithmetic must keep double-precision intermediates and
// round at stores (--optimize=-float32), the model the math types' results
// are stated in; checked once, on the first engine assembly loaded. The dot
// product of (1e8, 1, -1e8) and (1, 1, 1) is 1 in that model and 0 with
// single-precision intermediates; the vectors come from here, so the
// compilers cannot fold the sum.
void CheckManagedFloatPrecision(MonoImage* engineImage)
{
    if (gFloatPrecisionChecked)
        return;
    // Set before the lookup, so a missing check method is reported once and not on each reload.
    gFloatPrecisionChecked = true;
    MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, "FloatPrecisionCheck");
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, "Evaluate", 2) : nullptr;
    ErrorReturnIf(!method, "Managed float precision check is missing from the engine assembly");
    // Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 in single precision and the final
    // sum is 0. A double holds 100000001 exactly, which leaves 1.
    Vector3f a(1e8f, 1.0f, -1e8f);
    Vector3f b(1.0f, 1.0f, 1.0f);
    // Value-type arguments are passed as pointers to their raw data, so Vector3f has to be laid
    // out like the managed type that Evaluate takes.
    void* arguments[] = {&a, &b};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    // An exception or a missing result counts as 0, so it ends in the same error as a wrong sum.
    // The comparison can be exact because 1 is represented exactly.
    const float value = result && !exception ? *static_cast<float*>(mono_object_unbox(result)) : 0.0f;
    if (value != 1.0f)
        ErrorString("Managed float arithmetic rounds intermediate results to single precision; "
                    "script math will not match the engine's");
}

// The class library's start-up hook of the engine assembly: from here on what
// scripts write to the console reaches the engine's console.
void RunScriptRuntimeInitializer(MonoImage* engineImage)
{
    MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, "ScriptRuntimeInitializer");
    // A missing class leaves the method null too, so one error covers both cases. The 0 asks for
    // the overload without parameters, unlike the -1 used elsewhere in this code, which takes any
    // count.
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, "Init", 0) : nullptr;
    ErrorReturnIf(!method, "ScriptRuntimeInitializer.Init is missing from the engine assembly");
    // An exception is logged there; start-up goes on without the console writer.
    (void)CallStaticMonoMethod(method, nullptr);
}

void ReportMissingClass(const char* name)
{
    ErrorString(FormatString("Mono Class %s couldn't be found! This might lead to random crashes later on!", name));
}

// Nothing is logged when the class is missing; the null goes straight into the common classes.
MonoClass* CorlibClass(const char* nameSpace, const char* name)
{
    return mono_class_from_name(mono_get_corlib(), nameSpace, name);
}
} // namespace

template <class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // Stored as an array typed "set"; reading replaces the whole set.
    std::vector<MonoScriptPPtr> scripts;
    if constexpr (!TransferFunction::kIsReading)
        scripts.assign(m_Scripts.begin(), m_Scripts.end());
    transfer.TransferWithTypeName(scripts, "m_Scripts", "set");
    // The elements are transferred through a vector because a set's order depends on their values.
    // Remapping may change the references, so the set is rebuilt then as well, and references that
    // become equal collapse into one.
    if constexpr (TransferFunction::kIsReading || TransferFunction::kIsRemapping)
    {
        m_Scripts.clear();
        m_Scripts.insert(scripts.begin(), scripts.end());
    }
    TRANSFER(m_AssemblyNames);
}

MonoManager::MonoManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    ManagerTable::Set(kMonoManager, this);
    const int32_t maxClassID = Object::GetMaxClassID();
    // Until the assemblies load, every lookup finds null here. The max keeps a negative class ID
    // from turning into a huge unsigned size.
    m_ClassIDToClass.assign(static_cast<size_t>(std::max(maxClassID, 0)), nullptr);
    m_ClassIDToVTable.assign(static_cast<size_t>(std::max(maxClassID, 0)), nullptr);
}

namespace
{
// The in-game windows list's twin does not outlive the classes it was made from.
void ReleaseWindowsIDListTwin()
{
    void* list = nullptr;
    uint32_t* handle = nullptr;
    if (GetMonoBehaviourGUIHooks().GetWindowsIDList(&list, &handle))
        ReleaseManagedIDList(*handle);
}
} // namespace

// The list's managed twin is released while the manager still exists.
MonoManager::~MonoManager()
{
    ReleaseWindowsIDListTwin();
    // The published pointers are cleared only when they are this manager's own. If another manager
    // has published its tables since, those must stay in use.
    if (gPublishedClasses == m_ClassIDToClass.data())
    {
        gPublishedClasses = nullptr;
        gPublishedVTables = nullptr;
        gPublishedSize = 0;
    }
}

// Runs once the serialized fields are in place: the mask is sized from the assembly names that
// Transfer read.
void MonoManager::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    // Each assembly that fails is logged; the manager goes on with those that loaded.
    (void)ReloadAssemblies(GetAvailableAssemblyMask());
}

// Joins two kinds of missing assembly: those whose load was tried and failed, and those whose file
// is absent although a script of the build needs them. The first kind was already logged by
// ReloadAssemblies, so only the second is logged here. The returned paths are relative, as
// GetAssemblyPath builds them.
std::vector<std::string> MonoManager::FindMissingScriptAssemblies()
{
    std::vector<std::string> missing;
    for (int index : m_FailedAssemblies)
        missing.push_back(GetAssemblyPath(index));
    // A listed assembly whose file is absent is never asked for; it is only
    // missing when a script of the build lives in it.
    const AssemblyMask available = GetAvailableAssemblyMask();
    std::set<std::string> needed;
    // The cast drops references that resolve to nothing or to an object that is not a script, so
    // they add no needed assembly.
    for (const MonoScriptPPtr& reference : m_Scripts)
        if (const auto* script = dynamic_cast<const MonoScript*>(PPtr<Object>(reference.GetInstanceID()).Get()))
            needed.insert(script->GetAssemblyName());
    for (size_t i = kFirstGameAssembly; i < m_AssemblyNames.size(); ++i)
    {
        // An assembly that failed to load is not listed a second time as long as its file is still
        // there, because its mask entry is true.
        if (available[i] || !needed.count(m_AssemblyNames[i]))
            continue;
        LogMessageString("Loading script assembly \"" + GetAssemblyPath(static_cast<int>(i)) + "\" failed!", 0,
                         __FILE__, __LINE__, kAssemblyLoadError, GetInstanceID(), 0);
        missing.push_back(GetAssemblyPath(static_cast<int>(i)));
    }
    return missing;
}

// An index out of range joins an empty name to the folder instead of reading outside the list. The
// path is relative; callers that touch the file pass it through MakeAbsolutePath.
std::string MonoManager::GetAssemblyPath(int index) const
{
    const std::string name = index >= 0 && static_cast<size_t>(index) < m_AssemblyNames.size()
                                 ? m_AssemblyNames[static_cast<size_t>(index)]
                                 : std::string();
    return JoinPath(kManagedFolder, name);
}

MonoManager::AssemblyMask MonoManager::GetAvailableAssemblyMask() const
{
    AssemblyMask mask(m_AssemblyNames.size(), false);
    for (size_t i = 0; i < mask.size(); ++i)
    {
        // The engine assembly is asked for without looking for its file, so its absence shows up
        // as a failed load instead of being passed over. An index that is neither the engine's nor
        // at least kFirstGameAssembly stays false and is not loaded.
        if (i == kEngineAssembly)
            mask[i] = true;
        else if (i >= kFirstGameAssembly)
            mask[i] = IsFileCreated(MakeAbsolutePath(GetAssemblyPath(static_cast<int>(i))));
    }
    return mask;
}

// The steps depend on their order: loading work stops first, then managed twins are released, then
// images are replaced, and only then are the lookups rebuilt from the new images. The result tells
// whether everything asked for was loaded, whether some assembly failed, or whether the engine
// assembly itself is missing, which outweighs the other two.
MonoManager::AssemblyLoadResult MonoManager::ReloadAssemblies(const AssemblyMask& mask)
{
    WaitForLoadingOperationsAndStopLoadingThread();

    if (!m_ScriptImages.empty())
        ErrorString("Reload Assembly may not be called multiple times in the player");

    // No twin may outlive the classes it was made from. Script components'
    // instances are twins too, so this also lets go of them.
    ReleaseWindowsIDListTwin();
    {
        // The objects are collected into a list first and their twins released afterwards, so the
        // search is finished before any object is changed.
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_Object, &objects, false);
        for (Object* object : objects)
        {
            if (object->GetScriptingHandle() != 0)
                Object::SetScriptingObject(object, nullptr);
        }
    }

    // The platform test must be installed before the first image is opened below.
    InstallAssemblyHooks();
    LoadAssemblies(mask);

    AssemblyLoadResult result = kEverythingLoaded;
    m_FailedAssemblies.clear();
    for (size_t i = 0; i < mask.size(); ++i)
    {
        // Failed means asked for but without an image. With a mask of true, false, true and images
        // of A, null, null, index 1 is skipped because it was not requested, and only index 2 is
        // recorded.
        if (!mask[i] || (i < m_ScriptImages.size() && m_ScriptImages[i]))
            continue;
        LogMessageString("Loading script assembly \"" + GetAssemblyPath(static_cast<int>(i)) + "\" failed!", 0,
                         __FILE__, __LINE__, kAssemblyLoadError, GetInstanceID(), 0);
        m_FailedAssemblies.push_back(static_cast<int>(i));
        result = kFailedLoadingScriptAssemblies;
    }

    if (MonoImage* engineImage = GetEngineImage())
    {
        // SetupCommonClasses reads the MonoBehaviour class from the table built here, and the list
        // twin created further down needs the idList class that SetupCommonClasses finds. Moving
        // either call would leave those classes null or stale.
        BuildClassIDTable(engineImage);
        SetupCommonClasses();
        (void)BindGenericListFields();
        CheckManagedFloatPrecision(engineImage);
        RunScriptRuntimeInitializer(engineImage);
        // No script component or script asset may exist yet: they have to be loaded after the
        // assemblies that hold their classes.
        AssertIf(Object::FindAllDerivedObjects(CLASS_MonoBehaviour, nullptr, false) != 0);
        AssertIf(Object::FindAllDerivedObjects(CLASS_MonoScript, nullptr, false) != 0);
        void* windowsList = nullptr;
        uint32_t* windowsHandle = nullptr;
        if (GetMonoBehaviourGUIHooks().GetWindowsIDList(&windowsList, &windowsHandle))
            (void)CreateManagedIDList(windowsList, *windowsHandle, m_CommonClasses.idList);
        return result;
    }

    // Without the engine assembly the other images are dropped too, so class searches find
    // nothing. Null tables are published and the common classes reset, which keeps pointers from
    // an earlier load out of use.
    std::fill(m_ScriptImages.begin(), m_ScriptImages.end(), nullptr);
    BuildClassIDTable(nullptr);
    m_CommonClasses = CommonScriptingClasses();
    return kFailedLoadingEngineAssembly;
}

// Reports nothing to its caller directly: an assembly that fails at any step leaves null in its
// slot, and ReloadAssemblies reads the failures from there.
void MonoManager::LoadAssemblies(const AssemblyMask& mask)
{
    // Settled before the first load, since one symbol file anywhere makes the absence of another
    // worth a warning. If only A.dll.mdb exists, B.dll gets the warning; if there is none at all,
    // nothing is logged.
    bool symbolsShipped = false;
    for (size_t i = 0; i < m_AssemblyNames.size() && !symbolsShipped; ++i)
        symbolsShipped = IsSafeFileName(m_AssemblyNames[i]) &&
                         IsFileCreated(MakeAbsolutePath(GetAssemblyPath(static_cast<int>(i))) + ".mdb");
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        // A mask shorter than the name list counts as false for the rest. The old image is cleared
        // so that the slot does not keep an assembly that was not asked for.
        if (i >= mask.size() || !mask[i])
        {
            if (i < m_ScriptImages.size())
                m_ScriptImages[i] = nullptr;
            continue;
        }
        if (m_ScriptImages.size() < i + 1)
            m_ScriptImages.resize(i + 1, nullptr);
        // Cleared before the first check, because each "continue" below relies on the slot being
        // null already.
        m_ScriptImages[i] = nullptr;

        // The names come from "mainData": each must stay a file in the Managed folder.
        if (!IsSafeFileName(m_AssemblyNames[i]))
            continue;
        const std::string relativePath = GetAssemblyPath(static_cast<int>(i));
        const std::string absolutePath = MakeAbsolutePath(relativePath);
        std::string bytes;
        if (!ReadTextFile(bytes, absolutePath) || bytes.empty())
            continue;

        MonoImageOpenStatus status = MONO_IMAGE_OK;
        // The runtime copies the bytes.
        MonoImage* image = mono_image_open_from_data_with_name(bytes.data(), static_cast<uint32_t>(bytes.size()), true,
                                                               &status, false, absolutePath.c_str());
        if (!image || status != MONO_IMAGE_OK)
        {
            PrintConsole("Failed loading assembly %s\n", relativePath.c_str());
            continue;
        }
        // Symbols before the assembly loads, so its methods get file and line information.
        std::string symbols;
        if (ReadSymbolFile(relativePath, absolutePath, symbolsShipped, symbols))
            mono_debug_open_image_from_memory(image, reinterpret_cast<const mono_byte*>(symbols.data()),
                                              static_cast<int>(symbols.size()));
        MonoAssembly* assembly = mono_assembly_load_from_full(image, relativePath.c_str(), &status, false);
        if (!assembly || status != MONO_IMAGE_OK)
        {
            PrintConsole("Failed loading assembly '%s'\n", relativePath.c_str());
            // The image was opened here, so it has to be closed here when no assembly takes it
            // over.
            mono_image_close(image);
            continue;
        }
        // The image is taken from the assembly and not from the local variable, so that lookups
        // use the one the runtime ties to the assembly's classes.
        m_ScriptImages[i] = mono_assembly_get_image(assembly);
    }
}

// Any index may be passed: -1 from a failed name search, or one past the images loaded so far,
// gives null.
MonoImage* MonoManager::GetScriptImage(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_ScriptImages.size() ? m_ScriptImages[static_cast<size_t>(index)]
                                                                            : nullptr;
}

// Must run after every reallocation of the two tables. Both are assigned the same length, so one
// size serves for both.
void MonoManager::PublishClassTables()
{
    gPublishedClasses = m_ClassIDToClass.data();
    gPublishedVTables = m_ClassIDToVTable.data();
    gPublishedSize = m_ClassIDToVTable.size();
}

void MonoManager::BuildClassIDTable(MonoImage* engineImage)
{
    // The tables are indexed directly by class ID, so their length comes from the highest ID and
    // not from the number of classes. IDs 1, 4 and 20 give 21 entries, and the unused ones stay
    // null. With no IDs at all, -1 + 1 gives empty tables.
    std::vector<int32_t> classIDs;
    Object::CollectDerivedClassIDs(CLASS_Object, classIDs, false);
    int32_t highest = -1;
    for (int32_t classID : classIDs)
        highest = std::max(highest, classID);
    m_ClassIDToClass.assign(static_cast<size_t>(highest) + 1, nullptr);
    m_ClassIDToVTable.assign(static_cast<size_t>(highest) + 1, nullptr);
    // Published before the entries are filled: the loop below writes in place and does not move
    // the storage. A call without an engine image thus also replaces the old pointers with cleared
    // tables.
    PublishClassTables();
    if (!engineImage)
        return;

    MonoClass* objectClass = mono_class_from_name(engineImage, kEngineNamespace, "Object");
    MonoDomain* domain = mono_domain_get();
    for (int32_t classID : classIDs)
    {
        MonoClass* klass = FindManagedClassForClassID(engineImage, objectClass, classID);
        m_ClassIDToClass[static_cast<size_t>(classID)] = klass;
        // The vtable belongs to the current domain, so the entries are valid only for objects
        // created in that domain.
        m_ClassIDToVTable[static_cast<size_t>(classID)] = klass ? mono_class_vtable(domain, klass) : nullptr;
    }
}

// Walks up the native hierarchy until a name matches a managed class. If a native class has no
// managed counterpart but its base does, both IDs map to the base's managed class. The answer is
// null when even CLASS_Object finds no match.
MonoClass* MonoManager::FindManagedClassForClassID(MonoImage* engineImage, MonoClass* objectClass,
                                                   int32_t classID) const
{
    if (!objectClass)
        return nullptr;
    // The nearest ancestor with a managed namesake stands for the class.
    for (;;)
    {
        const std::string& name = Object::ClassNameForID(classID);
        MonoClass* klass = name.empty() ? nullptr : mono_class_from_name(engineImage, kEngineNamespace, name.c_str());
        // A matching name is not enough: a managed type that does not derive from the managed
        // Object cannot stand for a native object, so the walk goes on to the base class.
        if (klass && (klass == objectClass || mono_class_is_subclass_of(klass, objectClass, false)))
            return klass;
        // The root has no base to go on to, so the walk must end here.
        if (classID == CLASS_Object)
            return nullptr;
        classID = Object::BaseClassIDOf(classID);
    }
}

// Looks in the engine assembly alone. An optional class that is missing gives null without an
// error, so whoever uses such a class has to test for it.
MonoClass* MonoManager::FindEngineClass(const char* name, bool optional) const
{
    MonoImage* engineImage = GetEngineImage();
    MonoClass* klass = engineImage ? mono_class_from_name(engineImage, kEngineNamespace, name) : nullptr;
    if (!klass && !optional)
        ReportMissingClass(name);
    return klass;
}

// Searches the engine namespace in every loaded image, in index order. An image whose class lacks
// the method does not end the search. The -1 accepts any number of parameters, so overloads are
// not told apart. A miss is silent; FindEngineMethod is the variant that logs it.
MonoMethod* MonoManager::FindEngineNamespaceMethod(const char* className, const char* methodName) const
{
    for (MonoImage* image : m_ScriptImages)
    {
        if (!image)
            continue;
        if (MonoClass* klass = mono_class_from_name(image, kEngineNamespace, className))
        {
            if (MonoMethod* method = mono_class_get_method_from_name(klass, methodName, -1))
                return method;
        }
    }
    return nullptr;
}

MonoMethod* MonoManager::FindEngineMethod(const char* className, const char* methodName) const
{
    MonoMethod* method = FindEngineNamespaceMethod(className, methodName);
    if (!method)
        ErrorString(FormatString("Mono Class %s and method %s couldn't be found! This might lead to random crashes "
                                 "later on!",
                                 className, methodName));
    return method;
}

// The first image in index order wins when several assemblies declare the same class.
MonoClass* MonoManager::FindClass(const char* nameSpace, const char* name) const
{
    for (MonoImage* image : m_ScriptImages)
    {
        if (!image)
            continue;
        if (MonoClass* klass = mono_class_from_name(image, nameSpace, name))
            return klass;
    }
    return nullptr;
}

// A name from the manager's list is settled by its own image alone: if that assembly did not load,
// the answer is null and the runtime is not asked. Other names, such as those of the class
// library, are looked up among the assemblies the runtime has already loaded; nothing is loaded
// for them.
MonoClass* MonoManager::FindClassInAssembly(const std::string& assemblyName, const char* nameSpace,
                                            const char* name) const
{
    const int index = GetAssemblyIndexByName(assemblyName);
    if (index != -1)
    {
        MonoImage* image = GetScriptImage(index);
        return image ? mono_class_from_name(image, nameSpace, name) : nullptr;
    }
    MonoAssemblyName* parsed = mono_assembly_name_new(assemblyName.c_str());
    if (!parsed)
        return nullptr;
    MonoAssembly* assembly = mono_assembly_loaded(parsed);
    mono_assembly_name_free(parsed);
    return assembly ? mono_class_from_name(mono_assembly_get_image(assembly), nameSpace, name) : nullptr;
}

// The match is exact, including case and any file extension, and -1 means the name is not listed.
int MonoManager::GetAssemblyIndexByName(const std::string& fileName) const
{
    const auto found = std::find(m_AssemblyNames.begin(), m_AssemblyNames.end(), fileName);
    return found == m_AssemblyNames.end() ? -1 : static_cast<int>(found - m_AssemblyNames.begin());
}

int MonoManager::GetAssemblyIndexOfImage(MonoImage* image) const
{
    // Unloaded assemblies have null slots, so searching for null would return the index of one of
    // them.
    if (!image)
        return -1;
    const auto found = std::find(m_ScriptImages.begin(), m_ScriptImages.end(), image);
    return found == m_ScriptImages.end() ? -1 : static_cast<int>(found - m_ScriptImages.begin());
}

void MonoManager::SetupCommonClasses()
{
    constexpr bool kOptional = true;
    CommonScriptingClasses& c = m_CommonClasses;
    // Starts from an empty set, so a class that is gone after a reload does not keep its old
    // pointer. Required classes and methods log an error when missing, optional ones just stay
    // null.
    c = CommonScriptingClasses();
    // Taken from the class ID table, so BuildClassIDTable has to run first.
    c.monoBehaviour = GetClassForClassID(CLASS_MonoBehaviour);
    c.component = FindEngineClass("Component");
    c.scriptableObject = FindEngineClass("ScriptableObject");
    c.vector2 = FindEngineClass("Vector2");
    c.vector3 = FindEngineClass("Vector3");
    c.vector4 = FindEngineClass("Vector4");
    c.rect = FindEngineClass("Rect");
    c.quaternion = FindEngineClass("Quaternion");
    c.matrix4x4 = FindEngineClass("Matrix4x4");
    c.resolution = FindEngineClass("Resolution");
    c.particle = FindEngineClass("Particle");
    c.color = FindEngineClass("Color");
    c.color32 = FindEngineClass("Color32");
    c.raycastHit = FindEngineClass("RaycastHit", kOptional);
    c.animationState = FindEngineClass("AnimationState", kOptional);
    c.collider = FindEngineClass("Collider", kOptional);
    c.camera = FindEngineClass("Camera");
    c.renderTexture = FindEngineClass("RenderTexture");
    c.layerMask = FindEngineClass("LayerMask");
    c.serializeField = FindEngineClass("SerializeField");
    c.systemEnum = CorlibClass("System", "Enum");
    c.iEnumerator = CorlibClass("System.Collections", "IEnumerator");
    c.systemUInt16 = CorlibClass("System", "UInt16");
    c.systemUInt32 = CorlibClass("System", "UInt32");
    c.systemInt16 = CorlibClass("System", "Int16");
    c.systemInt32 = CorlibClass("System", "Int32");
    c.systemByte = CorlibClass("System", "Byte");
    c.systemString = CorlibClass("System", "String");
    c.systemSingle = CorlibClass("System", "Single");
    c.systemDouble = CorlibClass("System", "Double");
    c.waitForSeconds = FindEngineClass("WaitForSeconds");
    c.waitForFixedUpdate = FindEngineClass("WaitForFixedUpdate");
    c.waitForEndOfFrame = FindEngineClass("WaitForEndOfFrame");
    c.www = FindEngineClass("WWW", kOptional);
    c.iPhoneKeyboard = FindEngineClass("iPhoneKeyboard");
    c.mesh = FindEngineClass("Mesh", kOptional);
    c.coroutine = FindEngineClass("Coroutine");
    c.collision = FindEngineClass("Collision", kOptional);
    c.contactPoint = FindEngineClass("ContactPoint", kOptional);
    c.controllerColliderHit = FindEngineClass("ControllerColliderHit", kOptional);
    c.event = FindEngineClass("Event");
    c.engineObject = FindEngineClass("Object");
    c.hideInInspector = FindEngineClass("HideInInspector");
    c.serializePrivateVariables = FindEngineClass("SerializePrivateVariables");
    c.rpc = FindEngineClass("RPC", kOptional);
    c.hostData = FindEngineClass("HostData", kOptional);
    c.bitStream = FindEngineClass("BitStream", kOptional);
    c.networkPlayer = FindEngineClass("NetworkPlayer", kOptional);
    c.networkViewID = FindEngineClass("NetworkViewID", kOptional);
    c.networkMessageInfo = FindEngineClass("NetworkMessageInfo", kOptional);
    c.guiStyle = FindEngineClass("GUIStyle");
    c.animationCurve = FindEngineClass("AnimationCurve");
    c.boneWeight = FindEngineClass("BoneWeight");
    // InvokeScriptMethodChecked falls back on these two when an argument does not fit its
    // parameter, and tests them for null before the call.
    c.invokeMember = FindEngineMethod("SetupCoroutine", "InvokeMember");
    c.invokeStatic = FindEngineMethod("SetupCoroutine", "InvokeStatic");
    c.getRequiredComponents = FindEngineMethod("AttributeHelperEngine", "GetRequiredComponents");
    c.checkIsEditorScript = FindEngineMethod("AttributeHelperEngine", "CheckIsEditorScript");
    c.extractStackTrace = FindEngineMethod("StackTraceUtility", "ExtractStackTrace");
    c.extractStringFromException = FindEngineMethod("StackTraceUtility", "ExtractStringFromExceptionInternal");
    c.postprocessStacktrace = FindEngineMethod("StackTraceUtility", "PostprocessStacktrace");
    // The lookups made through FindEngineNamespaceMethod stay null without an error, so their
    // users must test them; those made through FindEngineMethod log a miss.
    c.beginGUI = FindEngineNamespaceMethod("GUIUtility", "BeginGUI");
    c.endGUI = FindEngineNamespaceMethod("GUIUtility", "EndGUI");
    c.beginWindows = FindEngineNamespaceMethod("GUI", "BeginWindows");
    c.beginTabControlSearch = FindEngineNamespaceMethod("GUIUtility", "BeginTabControlSearch");
    c.endTabControlSearch = FindEngineNamespaceMethod("GUIUtility", "EndTabControlSearch");
    c.getKeyboardControl = FindEngineMethod("GUIUtility", "Internal_GetKeyboardControl");
    c.setKeyboardControl = FindEngineMethod("GUIUtility", "Internal_SetKeyboardControl");
    c.endWindows = FindEngineNamespaceMethod("GUI", "EndWindows");
    c.cullAllTerrains = FindEngineNamespaceMethod("Terrain", "CullAllTerrains");
    c.cullAllTerrainsShadowCaster = FindEngineNamespaceMethod("Terrain", "CullAllTerrainsShadowCaster");
    c.callLogCallback = FindEngineMethod("Application", "CallLogCallback");
    c.detailPrototype = FindEngineClass("DetailPrototype", kOptional);
    c.treePrototype = FindEngineClass("TreePrototype", kOptional);
    c.treeInstance = FindEngineClass("TreeInstance", kOptional);
    c.splatPrototype = FindEngineClass("SplatPrototype", kOptional);
    c.animationEvent = FindEngineClass("AnimationEvent");
    c.assetBundleRequest = FindEngineClass("AssetBundleRequest");
    c.assetBundleCreateRequest = FindEngineClass("AssetBundleCreateRequest");
    c.asyncOperation = FindEngineClass("AsyncOperation");
    c.cacheIndex = FindEngineClass("CacheIndex");
    c.cachedFile = FindEngineClass("CachedFile", kOptional);
    c.keyframe = FindEngineClass("Keyframe");
    c.idList = FindEngineClass("IDList");
    c.inputEvent = FindEngineClass("Event");
    c.proceduralPropertyDescription = FindEngineClass("ProceduralPropertyDescription", kOptional);
    c.setProjectFolder = FindEngineMethod("StackTraceUtility", "SetProjectFolder");

    if (c.setProjectFolder)
    {
        // The folder is passed with a slash at its end, so "/games/demo" becomes "/games/demo/".
        // An empty folder stays empty, as a lone slash would name the root.
        std::string folder = GetBaseFolder();
        if (!folder.empty())
            folder += '/';
        void* arguments[] = {CreateScriptingString(folder.c_str())};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(c.setProjectFolder, nullptr, arguments, &exception);
        if (exception)
            LogManagedException(exception);
    }
}

// Null while no manager is registered, so code that can run before start-up or after shutdown
// should use this form and test the result.
MonoManager* GetMonoManagerPtr()
{
    return GetManagerOfClassOrNull<MonoManager>(kMonoManager);
}

// For callers that know the manager exists: the pointer is dereferenced without a test.
MonoManager& GetMonoManager()
{
    return *GetMonoManagerPtr();
}

// Tries the namespaces in order and, within each, only the first class that FindClass returns. If
// that class lacks the method, the search moves on to the next namespace and not to the next
// image, unlike FindEngineNamespaceMethod. Null covers a missing manager, class or method alike.
MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return nullptr;
    static const char* const kNamespaces[] = {"VeltoEngine", "VeltoEditor", "VeltoEditorInternal"};
    for (const char* nameSpace : kNamespaces)
    {
        if (MonoClass* klass = manager->FindClass(nameSpace, className))
        {
            if (MonoMethod* method = mono_class_get_method_from_name(klass, methodName, -1))
                return method;
        }
    }
    return nullptr;
}

// The table still belongs to the manager and is valid until the tables are rebuilt or the manager
// is destroyed, so callers should not keep the pointer. Before the first publishing it is null
// with size 0. Callers must keep the class ID below the size and expect null entries.
MonoVTable* const* GetPublishedClassIDToVTable(size_t* size)
{
    *size = gPublishedSize;
    return gPublishedVTables;
}
