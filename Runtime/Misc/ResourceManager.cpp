#include "Runtime/Misc/ResourceManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Path identifiers are those of the built-in resources file the data builder
// writes from this same list.
constexpr BuiltinResourceEntry kBuiltinResourceEntries[] = {
    {"Normal-VertexLit.shader", "Shader", 1},
    {"Normal-DiffuseFast.shader", "Shader", 2},
    {"Normal-Diffuse.shader", "Shader", 3},
    {"Normal-Bumped.shader", "Shader", 4},
    {"Normal-Glossy.shader", "Shader", 5},
    {"Normal-BumpSpec.shader", "Shader", 6},
    {"Normal-DiffuseDetail.shader", "Shader", 7},
    {"Illumin-VertexLit.shader", "Shader", 8},
    {"Illumin-Diffuse.shader", "Shader", 9},
    {"Illumin-Bumped.shader", "Shader", 10},
    {"Illumin-Glossy.shader", "Shader", 11},
    {"Illumin-BumpSpec.shader", "Shader", 12},
    {"Reflect-VertexLit.shader", "Shader", 13},
    {"Reflect-BumpNolight.shader", "Shader", 14},
    {"Reflect-Diffuse.shader", "Shader", 15},
    {"Reflect-Bumped.shader", "Shader", 16},
    {"Reflect-BumpVertexLit.shader", "Shader", 17},
    {"Reflect-Glossy.shader", "Shader", 18},
    {"Reflect-BumpSpec.shader", "Shader", 19},
    {"Alpha-VertexLit.shader", "Shader", 20},
    {"Alpha-Diffuse.shader", "Shader", 21},
    {"Alpha-Bumped.shader", "Shader", 22},
    {"Alpha-Glossy.shader", "Shader", 23},
    {"Alpha-BumpSpec.shader", "Shader", 24},
    {"AlphaTest-VertexLit.shader", "Shader", 25},
    {"AlphaTest-Diffuse.shader", "Shader", 26},
    {"AlphaTest-Bumped.shader", "Shader", 27},
    {"AlphaTest-Glossy.shader", "Shader", 28},
    {"AlphaTest-BumpSpec.shader", "Shader", 29},
    {"Normal-Parallax.shader", "Shader", 30},
    {"Normal-ParallaxSpec.shader", "Shader", 31},
    {"Illumin-Parallax.shader", "Shader", 32},
    {"Illumin-ParallaxSpec.shader", "Shader", 33},
    {"Reflect-Parallax.shader", "Shader", 34},
    {"Reflect-ParallaxSpec.shader", "Shader", 35},
    {"Alpha-Parallax.shader", "Shader", 36},
    {"Alpha-ParallaxSpec.shader", "Shader", 37},
    {"Shadow-ScreenBlur.shader", "Shader", 38},
    {"Camera-DepthTexture.shader", "Shader", 39},
    {"Camera-DepthNormalTexture.shader", "Shader", 40},
    {"Internal-PrePassLighting.shader", "Shader", 41},
    {"Internal-PrePassCollectShadows.shader", "Shader", 42},
    {"Internal-CombineDepthNormals.shader", "Shader", 43},
    {"Internal-BlitCopy.shader", "Shader", 44},
    {"Decal.shader", "Shader", 45},
    {"Flare.shader", "Shader", 46},
    {"Internal-Flare.shader", "Shader", 47},
    {"skybox cubed.shader", "Shader", 48},
    {"skybox.shader", "Shader", 49},
    {"Internal-Halo.shader", "Shader", 50},
    {"Particle Add.shader", "Shader", 51},
    {"Particle AddMultiply.shader", "Shader", 52},
    {"Particle AddSmooth.shader", "Shader", 53},
    {"Particle Alpha Blend.shader", "Shader", 54},
    {"Particle Multiply.shader", "Shader", 55},
    {"Particle MultiplyDouble.shader", "Shader", 56},
    {"Particle Premultiply Blend.shader", "Shader", 57},
    {"Particle VertexLit Blended.shader", "Shader", 58},
    {"Internal-GUITextureClip.shader", "Shader", 59},
    {"Internal-GUITextureClipText.shader", "Shader", 60},
    {"Internal-GUITexture.shader", "Shader", 61},
    {"Internal-GUITextureBlit.shader", "Shader", 62},
    {"Font.shader", "Shader", 63},
    {"Soft.psd", "Texture2D", 10001},
    {"Arial.ttf", "Texture2D", 10103},
    {"Default-Particle.psd", "Texture2D", 10300},
    {"EscToExit_back.png", "Texture2D", 10401},
    {"EscToExit_text.png", "Texture2D", 10402},
    {"GameSkin/box.png", "Texture2D", 11001},
    {"GameSkin/button active.png", "Texture2D", 11002},
    {"GameSkin/button hover.png", "Texture2D", 11003},
    {"GameSkin/button on hover.png", "Texture2D", 11004},
    {"GameSkin/button on.png", "Texture2D", 11005},
    {"GameSkin/button.png", "Texture2D", 11006},
    {"GameSkin/horizontal scrollbar thumb.png", "Texture2D", 11007},
    {"GameSkin/horizontal scrollbar.png", "Texture2D", 11008},
    {"GameSkin/horizontalslider.png", "Texture2D", 11009},
    {"GameSkin/slider thumb active.png", "Texture2D", 11010},
    {"GameSkin/slider thumb.png", "Texture2D", 11011},
    {"GameSkin/slidert humb hover.png", "Texture2D", 11012},
    {"GameSkin/toggle active.png", "Texture2D", 11013},
    {"GameSkin/toggle hover.png", "Texture2D", 11014},
    {"GameSkin/toggle on hover.png", "Texture2D", 11015},
    {"GameSkin/toggle on.png", "Texture2D", 11016},
    {"GameSkin/toggle on active.png", "Texture2D", 11017},
    {"GameSkin/toggle.png", "Texture2D", 11018},
    {"GameSkin/vertical scrollbar thumb.png", "Texture2D", 11019},
    {"GameSkin/vertical scrollbar.png", "Texture2D", 11020},
    {"GameSkin/verticalslider.png", "Texture2D", 11021},
    {"GameSkin/window on.png", "Texture2D", 11022},
    {"GameSkin/window.png", "Texture2D", 11023},
    {"GameSkin/textfield.png", "Texture2D", 11024},
    {"GameSkin/textfield on.png", "Texture2D", 11025},
    {"GameSkin/textfield hover.png", "Texture2D", 11026},
    {"Arial.ttf", "Material", 10100},
    {"Default-Particle.mat", "Material", 10301},
    {"Default-Diffuse.mat", "Material", 10302},
    {"Arial.ttf", "Font", 10102},
    {"Cube.fbx", "Mesh", 10202},
    {"New-Cylinder.fbx", "Mesh", 10206},
    {"New-Sphere.fbx", "Mesh", 10207},
    {"New-Capsule.fbx", "Mesh", 10208},
    {"New-Plane.fbx", "Mesh", 10209},
    {"Sphere.fbx", "Mesh", 10200},
    {"Cylinder.fbx", "Mesh", 10203},
    {"Plane.fbx", "Mesh", 10204},
    {"Capsule.fbx", "Mesh", 10205},
    {"GameSkin/GameSkin.guiskin", "MonoBehaviour", 11000},
    {"Terrain", "MonoScript", 12000},
    {"GUISkin", "MonoScript", 12001},
};
static_assert(std::size(kBuiltinResourceEntries) == 110);

// Byte-wise by name, then by class.
bool ResourceLess(const BuiltinResourceManager::Resource& a, const BuiltinResourceManager::Resource& b)
{
    const int order = std::strcmp(a.name, b.name);
    return order != 0 ? order < 0 : a.classID < b.classID;
}
} // namespace

std::span<const BuiltinResourceEntry> GetBuiltinResourceEntries()
{
    return kBuiltinResourceEntries;
}

// ---- BuiltinResourceManager

BuiltinResourceManager& GetBuiltinResourceManager()
{
    static BuiltinResourceManager manager;
    return manager;
}

void BuiltinResourceManager::InitializeResources()
{
    m_ResourceFile = kResourceFileName;
    for (const BuiltinResourceEntry& entry : kBuiltinResourceEntries)
    {
        if (std::strcmp(entry.className, "Shader") == 0)
            RegisterShader(entry.name, entry.pathID);
        else
            RegisterResource(entry.name, entry.className, entry.pathID);
    }
    std::sort(m_Resources.begin(), m_Resources.end(), ResourceLess);
}

bool BuiltinResourceManager::CheckResourceFile()
{
    PersistentManager& persistentManager = GetPersistentManager();
    persistentManager.Lock();
    const bool opens = persistentManager.OpenFile(kResourceFileName) != nullptr;
    persistentManager.Unlock();
    if (opens)
        return true;
    // The resources that fail later name neither the file nor what was lost.
    const bool there = IsFileCreated(persistentManager.RemapPath(kResourceFileName));
    ErrorString(FormatString("The built-in resources file '%s' is %s: it holds the shader library and the default "
                             "materials, so what needs them will draw wrongly.",
                             kBuiltinResourceDataPath, there ? "damaged" : "missing"));
    return false;
}

void BuiltinResourceManager::RegisterShader(const char* name, int32_t pathID)
{
    RegisterResource(name, "Shader", pathID);
}

void BuiltinResourceManager::RegisterResource(const char* name, const char* className, int32_t pathID)
{
    const int32_t classID = Object::ClassIDForName(className);
    ErrorReturnIf(classID == CLASS_Undefined || !Object::FindClassRecord(classID),
                  FormatString("Built-in resource %s has the unknown class %s", name, className));
    RegisterResourceWithClassID(name, classID, pathID);
}

void BuiltinResourceManager::RegisterResourceWithClassID(const char* name, int32_t classID, int32_t pathID)
{
    Resource resource;
    resource.name = name;
    resource.classID = classID;
    resource.pathID = pathID;
    resource.instanceID = GetPersistentManager().GetInstanceIDForFileObject(m_ResourceFile, pathID);
    m_Resources.push_back(resource);
}

Object* BuiltinResourceManager::GetResource(int32_t classID, const std::string& name)
{
    Resource key;
    key.name = name.c_str();
    key.classID = classID;
    key.pathID = 0;
    key.instanceID = 0;
    const auto found = std::lower_bound(m_Resources.begin(), m_Resources.end(), key, ResourceLess);
    if (found == m_Resources.end() || found->classID != classID || std::strcmp(found->name, key.name) != 0)
        return nullptr;

    Object* object = PPtr<Object>(found->instanceID).Get();
    if (object && Object::IsDerivedFrom(object, classID))
        return object;
    LogMessageString("The resource " + name + " could not be loaded from the resource file!", 0,
                     "Runtime/Misc/ResourceManager", __LINE__, 0x1, 0, 0);
    return nullptr;
}

// ---- ResourceManager

VELTO_IMPLEMENT_CLASS(ResourceManager)
VELTO_IMPLEMENT_TRANSFER(ResourceManager)

ResourceManager::ResourceManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

template <class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Container);
}

ResourceManager::Range ResourceManager::GetResources(const std::string& path) const
{
    return m_Container.equal_range(ToLower(path));
}

void ResourceManager::AddResource(const std::string& path, Object* object)
{
    m_Container.emplace(ToLower(path), PPtr<Object>(object));
}

ResourceManager* GetResourceManager()
{
    return GetManagerOfClassOrNull<ResourceManager>(kResourceManager);
}

Object* LoadResourceOfClass(const std::string& path, int32_t classID)
{
    ResourceManager* manager = GetResourceManager();
    if (!manager)
        return nullptr;
    const ResourceManager::Range range = manager->GetResources(path);
    for (auto it = range.first; it != range.second; ++it)
    {
        Object* object = it->second.Get();
        if (!object)
            continue;
        if (Object::IsDerivedFrom(object, classID))
            return object;
        if (Object::IsDerivedFrom(object, CLASS_GameObject))
        {
            if (Object* component = static_cast<Velto::GameObject*>(object)->FindComponentOfClass(classID))
                return component;
        }
    }
    return nullptr;
}
