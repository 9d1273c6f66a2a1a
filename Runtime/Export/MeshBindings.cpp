// Bodies of VeltoEngine.Mesh, MeshFilter, ParticleEmitter, TextMesh and
// SkinnedMeshRenderer: vertex
// channels and index lists of meshes built by scripts, combining, the filter's
// and skinned renderer's shared mesh and bones, script emission and 3D text.
// They live with the meshes (the
// meshes library).
//
// Value-type arrays cross as raw element copies: the managed Vector2, Vector3,
// Vector4, BoneWeight, Matrix4x4 and Bounds have the field order and widths of
// the native records. Colours are the exception: the mesh stores bytes.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* kMeshBindingsSourceFile = "Runtime/Export/MeshBindings";

// Setters read managed arrays through a pointer of the native type, so the sizes must agree to the
// byte. With 12-byte vectors element 2 is read at byte 24; a native Vector3f padded to 16 would
// read it at 32, in the middle of another vector.
static_assert(sizeof(Vector3f) == 12 && sizeof(Vector2f) == 8 && sizeof(Vector4f) == 16);
// ColorRGBAf is checked although the mesh stores bytes, because four floats per colour is the form
// that crosses to and from scripts.
static_assert(sizeof(BoneInfluence) == 32 && sizeof(Matrix4x4f) == 64 && sizeof(ColorRGBAf) == 16);
static_assert(sizeof(AABB) == 24);

// Owns no engine string, vector or lock: it may raise itself.
template <class T>
T& ResolvedSelf(MonoObject* self)
{
    // A null reference and an object whose native side was destroyed both come back as null here,
    // so scripts get the same exception for either.
    T* object = ManagedObjectToNative<T>(self);
    // The raise must not return, since the next statement dereferences the pointer. It also leaves
    // native frames without running destructors, which is why callers that hold a vector or string
    // return a PendingException instead.
    if (!object)
        RaiseNullExceptionObject();
    return *object;
}

Mesh& ResolvedMesh(MonoObject* self)
{
    return ResolvedSelf<Mesh>(self);
}

const CommonScriptingClasses& Classes()
{
    return GetMonoManager().GetCommonClasses();
}

// The array's element area; null for a null or empty array.
template <class T>
const T* ArrayData(MonoArray* array)
{
    // An empty array has no element 0 to point at. Null and empty arrays therefore look the same
    // to the mesh setters: a null pointer with a count of 0.
    if (!array || GetScriptingArrayLength(array) == 0)
        return nullptr;
    // This points into the managed array itself and copies nothing. Use it within the call that
    // received the array, and do not store it.
    return reinterpret_cast<const T*>(mono_array_addr_with_size(array, int(sizeof(T)), 0));
}

// An empty channel gives an empty array whatever the vertex count: a mesh
// without normals has no normals, not vertexCount zero vectors.
template <class T>
MonoArray* ChannelToArray(const std::vector<T>& channel, int vertexCount, MonoClass* elementClass)
{
    // The element class is still needed for the empty case, so that the script receives an array
    // of the right type with length 0 and not null.
    if (channel.empty())
        return CreateScriptingArrayFromBuffer(nullptr, 0, elementClass);
    // The smaller of the two counts wins. With 4 vertices, a channel of 6 entries gives 4
    // elements, while one of 3 gives 3 and is not read past its end.
    const int count = std::min(vertexCount, int(channel.size()));
    return CreateScriptingArrayFromBuffer(channel.data(), count, elementClass);
}

// The temporary index list is gone before the array reaches the script.
MonoArray* IndicesToArray(const std::vector<uint32_t>& indices)
{
    // The indices are unsigned here and Int32 in scripts. Both are 4 bytes wide, so the buffer is
    // copied without conversion.
    return CreateScriptingArrayFromBuffer(indices.data(), int32_t(indices.size()), Classes().systemInt32);
}

// Serves both GetTriangles and GetTriangleStrip; strip selects which form the mesh is asked for.
MonoArray* TrianglesOf(const Mesh& mesh, int submesh, bool strip)
{
    std::vector<uint32_t> indices;
    const bool found = strip ? mesh.GetTriangleStrip(indices, submesh) : mesh.GetTriangles(indices, submesh);
    // A failed request becomes an empty array, not null or an exception. Clearing drops whatever
    // the failed call may have left in the list.
    if (!found)
        indices.clear();
    return IndicesToArray(indices);
}

MonoArray* AllTrianglesOf(const Mesh& mesh)
{
    std::vector<uint32_t> indices;
    mesh.GetAllTriangles(indices);
    return IndicesToArray(indices);
}

void SetIndices(Mesh& mesh, MonoArray* indices, int submesh, int flags)
{
    // The length is the number of indices, not of triangles: a list of two triangles passes 6. The
    // flags say whether the indices form a strip and whether the collision triangles are rebuilt.
    mesh.SetSubMeshIndices(ArrayData<int32_t>(indices), GetScriptingArrayLengthOrZero(indices), submesh, flags);
}

// Where the runtime lays out the fields of a MeshCombineItem inside an
// element of the array (the mesh reference is pointer-sized here).
struct CombineItemLayout
{
    // Stays false unless all three fields were found inside the element. CombineMeshes reads no
    // element while it is false.
    bool valid = false;
    // The distance in bytes from one array element to the next, padding included.
    int32_t elementSize = 0;
    // This offset and the two below count from the start of the element, with the object header
    // already taken off.
    int32_t meshOffset = 0;
    int32_t subMeshOffset = 0;
    int32_t transformOffset = 0;
};

// Gives the field's byte offset inside an unboxed value, or -1 when the class has no field of that
// name. With a 16-byte MonoObject, a field the runtime reports at 24 lies at byte 8 of the array
// element.
int32_t FieldOffsetInValue(MonoClass* klass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    // The runtime counts value-type fields from the start of a boxed object.
    return field ? int32_t(mono_field_get_offset(field)) - int32_t(sizeof(MonoObject)) : -1;
}

// Taken from the runtime once, and refused when the class does not have the
// shape the native entry needs.
const CombineItemLayout& CombineLayout(MonoClass* itemClass)
{
    // The initialiser runs on the first call alone, so later calls ignore their argument and get
    // the same answer. A refusal is kept as well: the error is logged once, and later combines
    // with items give up silently.
    static CombineItemLayout layout = [itemClass] {
        CombineItemLayout found;
        // Asked of the runtime rather than summed from the field sizes, because padding between or
        // after the fields counts towards the stride.
        found.elementSize = int32_t(mono_class_array_element_size(itemClass));
        found.meshOffset = FieldOffsetInValue(itemClass, "mesh");
        found.subMeshOffset = FieldOffsetInValue(itemClass, "subMeshIndex");
        found.transformOffset = FieldOffsetInValue(itemClass, "transform");
        // The sign is tested before the cast, since -1 for a missing field would turn into a huge
        // size. In an 80-byte element a 64-byte matrix at offset 12 ends at 76 and fits; at offset
        // 20 it would end at 84 and is refused.
        auto fits = [&found](int32_t offset, size_t size) {
            return offset >= 0 && size_t(offset) + size <= size_t(found.elementSize);
        };
        // The sizes are those of the three memcpy calls in CombineMeshes, so passing this test
        // keeps each of those reads within its element.
        found.valid = fits(found.meshOffset, sizeof(MonoObject*)) && fits(found.subMeshOffset, sizeof(int32_t)) &&
                      fits(found.transformOffset, sizeof(Matrix4x4f));
        if (!found.valid)
            LogMessage("MeshCombineItem does not have the layout the engine reads (mesh, subMeshIndex, transform)", 0,
                       kMeshBindingsSourceFile, 0, kLogEngineError, 0, 0);
        return found;
    }();
    return layout;
}

// Copies the managed items into native entries, then hands them to the combiner. A dead
// destination is reported through the return value, because raising here would skip the destructor
// of the entries vector.
PendingException CombineMeshes(MonoObject* self, MonoArray* items, bool mergeSubMeshes, bool useMatrices)
{
    // The entries are read before the destination is resolved.
    std::vector<MeshCombineEntry> entries;
    // A null or empty array is no error: the combiner still runs on the destination, with no
    // entries.
    const int32_t count = GetScriptingArrayLengthOrZero(items);
    if (count > 0)
    {
        // The class comes from the array itself, so the layout describes the elements that are
        // about to be read.
        MonoClass* itemClass =
            mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(items)));
        const CombineItemLayout& layout = CombineLayout(itemClass);
        // Returns with no exception pending and before self is resolved. The destination mesh is
        // left untouched, and the logged error is the sole sign of the failure.
        if (!layout.valid)
            return {};
        entries.resize(size_t(count));
        const auto* base = reinterpret_cast<const uint8_t*>(mono_array_addr_with_size(items, layout.elementSize, 0));
        for (int32_t i = 0; i < count; ++i)
        {
            // Elements are stepped by the runtime's stride, not by the size of a native struct:
            // with 80-byte elements, item 2 starts at byte 160.
            const uint8_t* item = base + ptrdiff_t(i) * layout.elementSize;
            MeshCombineEntry& entry = entries[size_t(i)];
            // The element holds the reference as a pointer-sized word.
            uintptr_t meshWord = 0;
            // Copying bytes avoids assuming that the field is aligned for, or may be accessed as,
            // the native type. The index and the matrix below are read the same way.
            std::memcpy(&meshWord, item + layout.meshOffset, sizeof(meshWord));
            auto* meshReference = reinterpret_cast<MonoObject*>(meshWord);
            std::memcpy(&entry.subMeshIndex, item + layout.subMeshOffset, sizeof(int32_t));
            std::memcpy(&entry.transform, item + layout.transformOffset, sizeof(Matrix4x4f));
            // A null or destroyed mesh is skipped by the combiner, not raised.
            entry.mesh = ManagedObjectToNative<Mesh>(meshReference);
        }
    }
    // By now the entries hold native pointers and copied values, so the managed array is no longer
    // needed.
    Mesh* destination = ManagedObjectToNative<Mesh>(self);
    if (!destination)
        return NullReferencePending();
    MeshCombiner::CombineMeshes(entries, *destination, mergeSubMeshes, useMatrices);
    return {};
}
} // namespace

// ---- Mesh: creation and whole-mesh operations

extern "C" void Mesh_CUSTOM_Internal_Create(MonoObject* target)
{
    // The mesh is built in place in memory from the default allocator, which it is also told
    // about. It gets its identifier and default state before the wrapper is connected, and
    // AfterLoad comes last, on a mesh that is complete and already tied to its managed object.
    BaseAllocator& allocator = GetDefaultAllocator();
    void* memory = allocator.Allocate(sizeof(Mesh));
    Mesh* mesh = new (memory) Mesh(&allocator, kCreateObjectDefault);
    Object::AssignNewInstanceID(mesh);
    mesh->ResetToDefaults();
    ConnectScriptingWrapper(target, mesh);
    mesh->AfterLoad(kAfterLoadCreatedAtRuntime);
}

extern "C" void Mesh_CUSTOM_INTERNAL_CALL_Clear(MonoObject* self)
{
    ResolvedMesh(self).Clear();
}

extern "C" void Mesh_CUSTOM_INTERNAL_CALL_RecalculateBounds(MonoObject* self)
{
    ResolvedMesh(self).RecalculateBounds();
}

extern "C" void Mesh_CUSTOM_INTERNAL_CALL_RecalculateNormals(MonoObject* self)
{
    ResolvedMesh(self).RecalculateNormals();
}

extern "C" void Mesh_CUSTOM_INTERNAL_CALL_Optimize(MonoObject* self)
{
    ResolvedMesh(self).Optimize();
}

extern "C" void Mesh_CUSTOM_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
    *value = ResolvedMesh(self).GetBounds();
}

extern "C" void Mesh_CUSTOM_INTERNAL_set_bounds(MonoObject* self, const AABB* value)
{
    ResolvedMesh(self).SetBounds(*value);
}

extern "C" int32_t Mesh_CUSTOM_get_vertexCount(MonoObject* self)
{
    return ResolvedMesh(self).GetVertexCount();
}

extern "C" int32_t Mesh_CUSTOM_get_subMeshCount(MonoObject* self)
{
    return ResolvedMesh(self).GetSubMeshCount();
}

extern "C" void Mesh_CUSTOM_set_subMeshCount(MonoObject* self, int32_t value)
{
    Mesh& mesh = ResolvedMesh(self);
    // The mesh takes the count as a size: a negative one would ask for
    // billions of submeshes.
    if (value < 0)
    {
        // A refusal is logged against this mesh and raises nothing, so the script runs on with the
        // submesh count unchanged.
        LogMessage("Mesh.subMeshCount can't be negative.", 0, kMeshBindingsSourceFile, 0, kLogEngineError,
                   mesh.GetInstanceID(), 0);
        return;
    }
    mesh.SetSubMeshCount(value);
}

// ---- Mesh: vertex channels

extern "C" MonoArray* Mesh_CUSTOM_get_vertices(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    // As with the other channel getters, the script gets a fresh copy. Changing its elements does
    // not alter the mesh until the array is assigned back.
    return ChannelToArray(mesh.GetVertices(), mesh.GetVertexCount(), Classes().vector3);
}

extern "C" void Mesh_CUSTOM_set_vertices(MonoObject* self, MonoArray* value)
{
    // A mesh always has a vertex count: null is refused before anything else.
    if (!value)
        RaisePendingException(NullReferencePending());
    // The array is known not to be null here, so its length is taken without the null-tolerant
    // helper. An empty array is still accepted and arrives as a null pointer with count 0.
    ResolvedMesh(self).SetVertices(ArrayData<Vector3f>(value), GetScriptingArrayLength(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_normals(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    return ChannelToArray(mesh.GetNormals(), mesh.GetVertexCount(), Classes().vector3);
}

extern "C" void Mesh_CUSTOM_set_normals(MonoObject* self, MonoArray* value)
{
    // Unlike vertices and tangents, null is accepted here and reaches the mesh exactly as an empty
    // array does.
    ResolvedMesh(self).SetNormals(ArrayData<Vector3f>(value), GetScriptingArrayLengthOrZero(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_tangents(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    return ChannelToArray(mesh.GetTangents(), mesh.GetVertexCount(), Classes().vector4);
}

extern "C" void Mesh_CUSTOM_set_tangents(MonoObject* self, MonoArray* value)
{
    // Null raises even before self is resolved, as for vertices. A script that wants to pass no
    // tangents has to assign an empty array.
    if (!value)
        RaisePendingException(NullReferencePending());
    ResolvedMesh(self).SetTangents(ArrayData<Vector4f>(value), GetScriptingArrayLength(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_uv(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    return ChannelToArray(mesh.GetUV(), mesh.GetVertexCount(), Classes().vector2);
}

extern "C" void Mesh_CUSTOM_set_uv(MonoObject* self, MonoArray* value)
{
    ResolvedMesh(self).SetUV(ArrayData<Vector2f>(value), GetScriptingArrayLengthOrZero(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_uv2(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    // The script's uv2 is the mesh's UV1, the second set: the native names count from 0.
    return ChannelToArray(mesh.GetUV1(), mesh.GetVertexCount(), Classes().vector2);
}

extern "C" void Mesh_CUSTOM_set_uv2(MonoObject* self, MonoArray* value)
{
    ResolvedMesh(self).SetUV1(ArrayData<Vector2f>(value), GetScriptingArrayLengthOrZero(value));
}

namespace
{
// Widens stored bytes to floats, so 255 reads back as 1 and 128 as about 0.502. A script that
// writes 0.5 cannot read exactly 0.5 again, because no byte divided by 255 gives it.
MonoArray* ColorsOf(const Mesh& mesh)
{
    const std::vector<ColorRGBA32>& stored = mesh.GetColors();
    std::vector<ColorRGBAf> colors;
    colors.reserve(stored.size());
    for (const ColorRGBA32& c : stored)
        colors.emplace_back(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f);
    return ChannelToArray(colors, mesh.GetVertexCount(), Classes().color);
}
} // namespace

extern "C" MonoArray* Mesh_CUSTOM_get_colors(MonoObject* self)
{
    // Self is resolved while the argument is evaluated, so a raise happens before ColorsOf has
    // built its vector. The triangle getters rely on the same order.
    return ColorsOf(ResolvedMesh(self));
}

extern "C" void Mesh_CUSTOM_set_colors(MonoObject* self, MonoArray* value)
{
    // The floats go on as they are; turning them into bytes is left to the mesh.
    ResolvedMesh(self).SetColors(ArrayData<ColorRGBAf>(value), GetScriptingArrayLengthOrZero(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_boneWeights(MonoObject* self)
{
    const Mesh& mesh = ResolvedMesh(self);
    return ChannelToArray(mesh.GetSkin(), mesh.GetVertexCount(), Classes().boneWeight);
}

extern "C" void Mesh_CUSTOM_set_boneWeights(MonoObject* self, MonoArray* value)
{
    ResolvedMesh(self).SetBoneWeights(ArrayData<BoneInfluence>(value), GetScriptingArrayLengthOrZero(value));
}

extern "C" MonoArray* Mesh_CUSTOM_get_bindposes(MonoObject* self)
{
    // One per bind pose, not per vertex.
    const std::vector<Matrix4x4f>& poses = ResolvedMesh(self).GetBindPoses();
    return CreateScriptingArrayFromBuffer(poses.data(), int32_t(poses.size()), Classes().matrix4x4);
}

extern "C" void Mesh_CUSTOM_set_bindposes(MonoObject* self, MonoArray* value)
{
    ResolvedMesh(self).SetBindPoses(ArrayData<Matrix4x4f>(value), GetScriptingArrayLengthOrZero(value));
}

// ---- Mesh: index lists

extern "C" MonoArray* Mesh_CUSTOM_get_triangles(MonoObject* self)
{
    return AllTrianglesOf(ResolvedMesh(self));
}

extern "C" void Mesh_CUSTOM_set_triangles(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = ResolvedMesh(self);
    // Setting the count first makes submesh 0 the sole target. A mesh with three submeshes is left
    // with one, even when the assigned array is null or empty.
    mesh.SetSubMeshCount(1);
    SetIndices(mesh, value, 0, Mesh::kRebuildCollisionTriangles);
}

extern "C" MonoArray* Mesh_CUSTOM_GetTriangles(MonoObject* self, int32_t submesh)
{
    return TrianglesOf(ResolvedMesh(self), submesh, false);
}

extern "C" void Mesh_CUSTOM_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    // Replaces the indices of one submesh and leaves the submesh count alone, unlike the triangles
    // setter.
    SetIndices(ResolvedMesh(self), triangles, submesh, Mesh::kRebuildCollisionTriangles);
}

extern "C" MonoArray* Mesh_CUSTOM_GetTriangleStrip(MonoObject* self, int32_t submesh)
{
    return TrianglesOf(ResolvedMesh(self), submesh, true);
}

extern "C" void Mesh_CUSTOM_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    SetIndices(ResolvedMesh(self), triangles, submesh, Mesh::kIndicesStrip | Mesh::kRebuildCollisionTriangles);
}

extern "C" void Mesh_CUSTOM_SetTrianglesDontRebuildCollisionTriangles(MonoObject* self, MonoArray* triangles,
                                                                      ScriptingBool strip, int32_t submesh)
{
    // The rebuild flag is left out on purpose of this call, so a plain list passes flags of 0 and
    // the collision triangles are not rebuilt.
    SetIndices(ResolvedMesh(self), triangles, submesh, IsTrue(strip) ? Mesh::kIndicesStrip : 0);
}

extern "C" void Mesh_CUSTOM_CombineMeshes(MonoObject* self, MonoArray* combine, ScriptingBool mergeSubMeshes,
                                          ScriptingBool useMatrices)
{
    // When this raises, CombineMeshes has already returned and its vector is freed. Moving the
    // raise into the helper would leak the entries.
    RaiseIfPending(CombineMeshes(self, combine, IsTrue(mergeSubMeshes), IsTrue(useMatrices)));
}

// ---- MeshFilter

extern "C" MonoObject* MeshFilter_CUSTOM_get_sharedMesh(MonoObject* self)
{
    return ObjectToScriptingObject(ResolvedSelf<MeshFilter>(self).GetSharedMesh().Get());
}

extern "C" void MeshFilter_CUSTOM_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // Self must be alive, but the value need not be. Null is stored as identifier 0.
    MeshFilter& filter = ResolvedSelf<MeshFilter>(self);
    // By identifier: a destroyed mesh's identifier is stored as it is.
    filter.SetSharedMesh(PPtr<Mesh>(value ? AsManagedEngineObject(value)->instanceID : 0));
}

// ---- ParticleEmitter

extern "C" float ParticleEmitter_CUSTOM_get_minEmission(MonoObject* self)
{
    return ResolvedSelf<ParticleEmitter>(self).GetSettings().minEmission;
}

// Negative rates are stored as 0; the minimum may exceed the maximum.
extern "C" void ParticleEmitter_CUSTOM_set_minEmission(MonoObject* self, float value)
{
    ResolvedSelf<ParticleEmitter>(self).GetSettingsInternal().minEmission = std::max(value, 0.0f);
}

extern "C" float ParticleEmitter_CUSTOM_get_maxEmission(MonoObject* self)
{
    return ResolvedSelf<ParticleEmitter>(self).GetSettings().maxEmission;
}

extern "C" void ParticleEmitter_CUSTOM_set_maxEmission(MonoObject* self, float value)
{
    // Clamped like the minimum, so -3 is stored as 0. Neither setter adjusts the other's value.
    ResolvedSelf<ParticleEmitter>(self).GetSettingsInternal().maxEmission = std::max(value, 0.0f);
}

extern "C" void ParticleEmitter_CUSTOM_INTERNAL_set_localVelocity(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<ParticleEmitter>(self).GetSettingsInternal().localVelocity = *value;
}

extern "C" void ParticleEmitter_CUSTOM_set_emit(MonoObject* self, ScriptingBool value)
{
    ResolvedSelf<ParticleEmitter>(self).SetEmit(IsTrue(value));
}

extern "C" void ParticleEmitter_CUSTOM_Emit2(MonoObject* self, int32_t count)
{
    ParticleEmitter& emitter = ResolvedSelf<ParticleEmitter>(self);
    // Taken unsigned, a negative count would shrink the array and cut live
    // particles.
    if (count <= 0)
        return;
    // Reached for positive counts alone, so a count of 0 or less leaves the emitter's position as
    // it was too.
    emitter.ResetEmitterPosition();
    emitter.Emit(uint32_t(count), 0.0f);
}

// ---- TextMesh

namespace
{
MonoString* TextOf(MonoObject* self)
{
    return CreateScriptingStringFromStdString(ResolvedSelf<TextMesh>(self).GetText());
}

PendingException SetText(MonoObject* self, MonoString* value)
{
    TextMesh* textMesh = ManagedObjectToNative<TextMesh>(self);
    if (!textMesh)
        return NullReferencePending();
    // The converted string is a temporary that is gone at the end of this statement, before the
    // caller can raise anything.
    textMesh->SetText(ScriptingStringToStdString(value));
    return {};
}
} // namespace

extern "C" MonoString* TextMesh_CUSTOM_get_text(MonoObject* self)
{
    return TextOf(self);
}

extern "C" void TextMesh_CUSTOM_set_text(MonoObject* self, MonoString* value)
{
    RaiseIfPending(SetText(self, value));
}

// ---- SkinnedMeshRenderer

namespace
{
// The list lives only here, so the exception is raised after it is gone.
PendingException SetBones(MonoObject* self, MonoArray* value)
{
    // Checked before the list is built, so a dead renderer costs no work on the array.
    auto* renderer = ManagedObjectToNative<SkinnedMeshRenderer>(self);
    if (!renderer)
        return NullReferencePending();
    // Holds identifiers, not pointers: bones are not resolved here, and a destroyed one keeps its
    // identifier.
    std::vector<PPtr<Transform>> bones;
    const int32_t count = GetScriptingArrayLengthOrZero(value);
    bones.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        MonoObject* bone = mono_array_get(value, MonoObject*, i);
        // A null element is kept as identifier 0, because skin weights refer to bones by position.
        // For {A, null, C} the list has three entries and C stays at index 2; skipping the null
        // would move it to 1.
        bones.emplace_back(bone ? AsManagedEngineObject(bone)->instanceID : 0);
    }
    renderer->SetBones(bones);
    return {};
}
} // namespace

extern "C" MonoObject* SkinnedMeshRenderer_CUSTOM_get_sharedMesh(MonoObject* self)
{
    return ObjectToScriptingObject(ResolvedSelf<SkinnedMeshRenderer>(self).GetSharedMesh());
}

extern "C" void SkinnedMeshRenderer_CUSTOM_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // Resolved to a native pointer first, unlike MeshFilter's setter, so a destroyed mesh is
    // passed on as null.
    ResolvedSelf<SkinnedMeshRenderer>(self).SetSharedMesh(ManagedObjectToNative<Mesh>(value));
}

extern "C" void SkinnedMeshRenderer_CUSTOM_set_bones(MonoObject* self, MonoArray* value)
{
    RaiseIfPending(SetBones(self, value));
}
