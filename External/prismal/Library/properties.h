#pragma once
// Property sheets: the run-time values shader passes read (floats, vectors,
// matrices and texture environments) keyed by property name. Materials and
// parsed shaders own one each; one global sheet holds the values set for all
// shaders at once. A sheet that lacks a value falls back to the global sheet
// and then to the graphics device's built-in values.
//
// A name is built-in (the device's vector, matrix or texture slot) when either
// of its two top bits is set. Main thread only.

#include "External/prismal/Library/texenv.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <cstdint>
#include <map>
#include <memory>

class GfxDevice;
class Texture;

namespace Prismal
{
// A texture property: the sheet's environment and its two companion vectors
// (name + "_ST": scale and offset; name + "_TexelSize"), each pointing into
// the sheet's vectors or, for a built-in vector name, at the device's value.
struct TextureProperty
{
    std::unique_ptr<TexEnv> texEnv;
    Vector4f* scaleOffsetValue = nullptr;
    Vector4f* texelSizeValue = nullptr;
};

class PropertySheet
{
public:
    // Ascending identifier order; elements never move, so the companion
    // pointers stay valid while the maps change.
    typedef std::map<FastPropertyName, float> Floats;
    typedef std::map<FastPropertyName, Vector4f> Vectors;
    typedef std::map<FastPropertyName, Matrix4x4f> Matrices;
    typedef std::map<FastPropertyName, TextureProperty> TexEnvs;

    PropertySheet() = default;
    // The values, and an environment of its own for each texture property
    // (on the same texture's users), with the companions pointing into the copy.
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet&) = delete;
    // Every environment leaves its texture's users as it goes.
    ~PropertySheet() = default;

    // Name -1 gives 0 / (0, 0, 0, 0) / identity; a built-in name the device's
    // value (a float the vector's x); otherwise this sheet's, the global
    // sheet's, else the same defaults.
    float GetFloat(FastPropertyName name) const;
    Vector4f GetVector(FastPropertyName name) const;
    Matrix4x4f GetMatrix(FastPropertyName name) const;

    // The environment to draw `name` with, for dimension `dimension` (5:
    // any): a built-in name's device environment; this sheet's when it has a
    // texture of that dimension, else the one its default texture name names;
    // the global sheet's; else the default environment of the dimension.
    // Null only before InitializeGlobalProperties.
    TexEnv* GetTexEnv(FastPropertyName name, int dimension) const;

    // The setters insert what is missing.
    void SetFloat(FastPropertyName name, float value) { m_Floats[name] = value; }
    void SetVector(FastPropertyName name, const Vector4f& value) { m_Vectors[name] = value; }
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value) { m_Matrices[name] = value; }
    // A missing vector starts as zeros.
    void SetVectorComponent(FastPropertyName name, int component, float value);

    // Binds the texture (null: nothing, companions back to their starting
    // values, the placement kept) and writes both companions; a texture of
    // another dimension than the property's stays bound and is logged.
    void SetTexture(FastPropertyName name, Texture* texture);
    // The same, with the placement applied (offset, scale, pivot, rotation)
    // before "_ST" is written. A null texture ignores the placement.
    void SetTextureWithPlacement(FastPropertyName name, Texture* texture, const Vector2f& scale, const Vector2f& offset,
                                 const Vector2f& pivot, float rotation);
    // 0 scale.x, 1 scale.y, 2 offset.x, 3 offset.y of the placement; "_ST"
    // follows (the scales times the environment's UV scale).
    void SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value);
    void SetTextureRotation(FastPropertyName name, float degrees);
    // The texture property, made with a fresh environment and its companions
    // when missing.
    TextureProperty& GetOrCreateTexEnv(FastPropertyName name);
    // Points the record's missing companions at their vectors, inserting
    // (1, 1, 0, 0) for "_ST" and (1, 1, 1, 1) for "_TexelSize" when absent.
    void EnsureTextureCompanions(FastPropertyName name, TextureProperty& property);
    // The companion set-up for `target`, then the source's companion values
    // where the source has them.
    void CopyTextureProperty(FastPropertyName name, TextureProperty& target, const TextureProperty* source);

    // This sheet only, no fallbacks.
    bool HasProperty(FastPropertyName name) const;
    TexEnv* FindTexEnv(FastPropertyName name) const;
    TextureProperty* FindTextureProperty(FastPropertyName name);
    const TextureProperty* FindTextureProperty(FastPropertyName name) const;
    // 96 bytes, plus 8 per float, 20 per vector, 68 per matrix, 16 per texture.
    int GetMemoryUsage() const;

    const Floats& GetFloats() const { return m_Floats; }
    const Vectors& GetVectors() const { return m_Vectors; }
    const Matrices& GetMatrices() const { return m_Matrices; }
    const TexEnvs& GetTexEnvs() const { return m_TexEnvs; }

private:
    // Binds the texture or unbinds for null (null result), writing both companions.
    TextureProperty* BindTexture(FastPropertyName name, Texture* texture);
    static void CheckDimension(FastPropertyName name, const TexEnv& env, const Texture& texture);
    // Writes "_ST" from the environment's placement and UV scale.
    static void WriteScaleOffset(const TextureProperty& property);
    Vector4f* CompanionValue(FastPropertyName name, const char* suffix, const Vector4f& initial);

    Floats m_Floats;
    Vectors m_Vectors;
    Matrices m_Matrices;
    TexEnvs m_TexEnvs;
};

// The lookups with the global sheet standing in for a null sheet (and the
// defaults when there is none).
float LookupFloat(const PropertySheet* sheet, FastPropertyName name);
Vector4f LookupVector(const PropertySheet* sheet, FastPropertyName name);
Matrix4x4f LookupMatrix(const PropertySheet* sheet, FastPropertyName name);

// The environment a name stands for as a default texture: the device's
// built-in environment for a built-in texture name, else the global sheet's;
// null when there is none.
TexEnv* FindNamedTexEnv(FastPropertyName name);
// The device's built-in environment of a built-in texture name; null without
// a device, for other names or before the environments are made.
TexEnv* GetBuiltinTexEnv(FastPropertyName name);
// Points the device's built-in texture slots that hold none at the global
// built-in environments (also done for each device made current while the
// global properties exist).
void GiveDeviceBuiltinTexEnvs(GfxDevice& device);

// The process-wide property state: the global sheet, the global maximum LOD,
// the six default environments (dimensions 0..5), the device's eleven
// built-in environments (bound to the current device's slots) and the device
// bridge. The first call makes it; later calls do nothing.
void InitializeGlobalProperties();
// Shutdown: deletes all of it, frees the interned property names and clears
// the keyword table and the shader tag table (the tags even when nothing was
// initialised). Names interned before stay stale afterwards.
void CleanupGlobalProperties();
// Null before InitializeGlobalProperties.
PropertySheet* GetGlobalPropertySheet();
// The environment of dimension 0..5 (others: 5); null before initialisation.
TexEnv* GetDefaultTexEnv(int dimension);
int GetGlobalMaximumLOD();
void SetGlobalMaximumLOD(int lod);
} // namespace Prismal
