#pragma once
// Material: a shader and the values its properties take. The values are
// stored in a saved form and turned into a run-time property sheet on first
// use (a query or SetPass), which is what every draw applies. Main thread
// only.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ChannelAssigns;
class Shader;
class Texture;

namespace Prismal
{
class PropertySheet;
}

// A property name in a file: a "FastPropertyName" node holding the text as
// "name", interned on read.
template <>
struct SerializeTraits<FastPropertyName>
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class TransferFunction>
    static void Transfer(FastPropertyName& data, TransferFunction& transfer)
    {
        std::string name;
        if constexpr (!TransferFunction::kIsReading)
            name = data.GetName();
        transfer.Transfer(name, "name");
        transfer.Align();
        if constexpr (TransferFunction::kIsReading)
            data.Init(name.c_str());
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = false;
};

namespace Velto
{
// One saved texture property. The pivot and rotation live only in memory
// (the animation system drives them).
struct SavedTexEnv
{
    PPtr<Texture> m_Texture;
    Vector2f m_Scale = Vector2f(1.0f, 1.0f);
    Vector2f m_Offset = Vector2f(0.0f, 0.0f);
    Vector2f pivot = Vector2f(0.0f, 0.0f);
    float rotation = 0.0f;
    VELTO_DECLARE_SERIALIZE(VeltoTexEnv)
};

// The saved values by property name; reading keeps the first of a repeated name.
struct SavedPropertySheet
{
    std::map<FastPropertyName, SavedTexEnv> m_TexEnvs;
    std::map<FastPropertyName, float> m_Floats;
    std::map<FastPropertyName, ColorRGBAf> m_Colors;
    VELTO_DECLARE_SERIALIZE(VeltoPropertySheet)
};

// Values a renderer lays over its material for one draw: records of a name
// identifier (int32), a type (int32: 0 float, 1 vector, 2 matrix) and 1, 4 or
// 16 floats, one after another in the first `usedBytes` bytes.
struct MaterialPropertyBlock
{
    static constexpr int kBufferSize = 192;
    alignas(4) uint8_t buffer[kBufferSize] = {};
    int32_t usedBytes = 0;
};

class Material : public NamedObject
{
    VELTO_DECLARE_CLASS(Material, NamedObject)
    VELTO_DECLARE_TRANSFER(Material)
public:
    // Bit 31 of the queue word: the queue no longer follows the shader.
    static constexpr uint32_t kQueueFixedBit = 0x80000000u;

    Material(BaseAllocator* allocator, int32_t mode);
    ~Material() override;

    // Drops the sheet, empties the saved values, seeds them from the shader
    // and builds the sheet (without a device: only empties them).
    void ResetToDefaults() override;
    // The sheet is dropped after a load or a clone and rebuilt on first use.
    void AfterLoad(int32_t mode) override;

    // Applies that pass of the shader's (or the default shader's) first
    // subshader; the binding the draw uses, or null when nothing is set up.
    const ChannelAssigns* SetPass(int passIndex);
    const ChannelAssigns* SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex);
    int GetPassCount();
    // The queue without bit 31, after building the sheet (which refreshes it).
    int GetRenderQueue();
    Shader* GetShaderOrDefault() const;
    Shader* GetShader() const;
    // A new shader: the sheet is rebuilt from it on next use.
    void SetShader(Shader* shader);

    void BuildProperties();
    // Deletes the sheet and leaves the shader's material list.
    void ClearProperties();
    // Seeds the saved values from the shader's defaults, keeping what exists.
    void SeedSavedProperties(const Shader& shader);

    // Each builds the sheet first. A setter changes a saved value only when
    // one of that name exists; the sheet always.
    void SetTexture(FastPropertyName name, Texture* texture);
    // The saved texture; null when nothing of that name is saved.
    Texture* GetTexture(FastPropertyName name) const;
    void SetFloat(FastPropertyName name, float value);
    void SetColor(FastPropertyName name, const ColorRGBAf& color);
    // Component 0..3 (others are ignored).
    void SetColorComponent(FastPropertyName name, int component, float value);
    // The sheet's own vector (no global value), else (0, 0, 0, 0).
    ColorRGBAf GetColor(FastPropertyName name);
    bool HasProperty(FastPropertyName name);
    // 0 scale.x, 1 scale.y, 2 offset.x, 3 offset.y (others are ignored).
    void SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value);
    void SetTextureRotation(FastPropertyName name, float degrees);

    // Null until the first query; never built where no device exists.
    Prismal::PropertySheet* GetProperties() const { return m_Properties.get(); }
    // The sheet, built when there is none.
    Prismal::PropertySheet* GetOrBuildProperties();
    SavedPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const SavedPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    uint32_t GetQueueWord() const { return m_QueueWord; }
    void SetQueueWord(uint32_t word) { m_QueueWord = word; }
    int32_t GetOwnerRenderer() const { return m_OwnerRenderer; }
    ListNode<Material>& GetShaderNode() { return m_ShaderNode; }
    // The object and its sheet.
    int GetRuntimeMemorySize() const;

    // A material made from code for `shader`, named after it, its saved values
    // seeded and its sheet built.
    static Material* CreateMaterial(Shader& shader, int32_t objectFlags);
    // The hidden material without shader, made on first use.
    static Material* GetDefault();
    // The per-renderer copy: `material` itself when it already belongs to
    // that renderer (0: none), else a new copy named with " (Instance)".
    static Material* GetInstantiatedMaterial(Material* material, Object* renderer, bool allowInEditMode);

private:
    static Material* CreateFromCode();

    PPtr<Shader> m_Shader;
    SavedPropertySheet m_SavedProperties;
    std::unique_ptr<Prismal::PropertySheet> m_Properties;
    uint32_t m_QueueWord = 2000;
    int32_t m_OwnerRenderer = 0;
    ListNode<Material> m_ShaderNode;
};

// Writes each record into the material's sheet; a record of unknown type, or
// one running past the used bytes, ends the walk.
void ApplyMaterialPropertyBlock(const MaterialPropertyBlock& block, Material& material);
} // namespace Velto
