#pragma once
// Procedural materials: materials whose textures a generator would make from
// a package of generator graphs and tweakable inputs. No generator runs here:
// the package (SubstanceArchive) and the inputs are carried unchanged so that
// files stay compatible, the material draws as an ordinary material, and its
// textures (ProceduralTexture) show the baked pixels stored with them.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/Material.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ProceduralTexture;
class Texture2D;

// The generator package, as opaque bytes (they may lie in the file's
// resource image).
class SubstanceArchive : public NamedObject
{
    VELTO_DECLARE_CLASS(SubstanceArchive, NamedObject)
    VELTO_DECLARE_TRANSFER(SubstanceArchive)
public:
    SubstanceArchive(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode) {}

    std::vector<uint8_t>& GetPackageData() { return m_PackageData; }
    const std::vector<uint8_t>& GetPackageData() const { return m_PackageData; }

private:
    std::vector<uint8_t> m_PackageData;
};

struct SubstanceValue
{
    float scalar[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    PPtr<Texture2D> texture;
    VELTO_DECLARE_SERIALIZE(SubstanceValue)
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    std::string text;
    VELTO_DECLARE_SERIALIZE_NO_PPTR(SubstanceEnumItem)
};

// One tweakable input of the package.
struct SubstanceInput
{
    // Reading sets kFlagRead and clears kFlagStale on every input.
    static constexpr uint32_t kFlagStale = 1u << 2;
    static constexpr uint32_t kFlagRead = 1u << 3;

    std::string name;
    int32_t type = 0;
    SubstanceValue value;
    int32_t internalType = 0;
    uint32_t internalIndex = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    uint32_t flags = 0;
    std::set<uint32_t> alteredTexturesUID;
    std::vector<SubstanceEnumItem> enumValues;
    VELTO_DECLARE_SERIALIZE(SubstanceInput)
};

class ProceduralMaterial : public Velto::Material
{
    VELTO_DECLARE_CLASS(ProceduralMaterial, Velto::Material)
    VELTO_DECLARE_TRANSFER(ProceduralMaterial)
public:
    // Bit 2 of the flags implies bit 0 (applied on reading).
    static constexpr uint32_t kFlagImpliesFirst = 1u << 2;
    static constexpr uint32_t kFlagFirst = 1u << 0;

    ProceduralMaterial(BaseAllocator* allocator, int32_t mode) : Velto::Material(allocator, mode) {}

    PPtr<SubstanceArchive>& GetSubstancePackage() { return m_SubstancePackage; }
    int32_t GetMaximumSize() const { return m_MaximumSize; }
    void SetMaximumSize(int32_t size) { m_MaximumSize = size; }
    std::vector<PPtr<ProceduralTexture>>& GetTextures() { return m_Textures; }
    std::vector<SubstanceInput>& GetInputs() { return m_Inputs; }
    const std::vector<SubstanceInput>& GetInputs() const { return m_Inputs; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    int32_t GetCacheSize() const { return m_CacheSize; }
    void SetCacheSize(int32_t size) { m_CacheSize = size; }

    // This platform has no generator.
    static bool IsSupported() { return false; }

private:
    PPtr<SubstanceArchive> m_SubstancePackage;
    int32_t m_MaximumSize = 9;
    std::vector<PPtr<ProceduralTexture>> m_Textures;
    std::vector<SubstanceInput> m_Inputs;
    uint32_t m_Flags = 0;
    int32_t m_CacheSize = 0;
};
