/*
 * Holds a mesh's vertex channels and one byte buffer of indices shared by its submeshes, and turns
 * them into a device vertex buffer, physics meshes and skinning tables on demand. Setters check
 * their input first, then change the arrays, set dirty flags and notify users; PrepareVBO later
 * uploads what the flags call for. Loading runs Transfer, which ends in FinishRead, then
 * AfterLoadThreaded may cook physics streams that AfterLoad turns into kit meshes. The derived
 * data (skin caches, submesh ranges and boxes, collision triangles) has to be refreshed or dropped
 * whenever its source arrays change.
 */
#include "Runtime/Filters/Mesh/LodMesh.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/TriStripper.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// memcpy of nothing from an empty array's null pointer is still undefined.
void LodCopyBytes(void* destination, const void* source, size_t size)
{
    if (size > 0)
        std::memcpy(destination, source, size);
}

constexpr const char* kLodMeshSourceFile = "Runtime/Filters/Mesh/LodMesh";

void LogMeshError(const char* message, const Object* context)
{
    LogMessage(message, 0, kLodMeshSourceFile, 0, kLogEngineError, context ? context->GetInstanceID() : 0, 0);
}

constexpr uint32_t ChannelBit(int channel)
{
    return 1u << channel;
}

const char* const kOutOfBoundsSubMeshRead = "Failed getting triangles. Submesh index is out of bounds.";

// The vertex range and the box of the vertices a run of indices references.
// An index past the vertices (only a broken loaded mesh has one; the setters
// refuse them) widens the range but adds no point.
struct IndexScan
{
    // The start values are the neutral ones for min and max, so an empty run leaves lowest above
    // highest. Callers test for a count of 0 before they use the range.
    uint32_t lowest = std::numeric_limits<uint32_t>::max();
    uint32_t highest = 0;
    MinMaxBox box;
    bool hasPoint = false;
};

template <class Index>
Index LoadIndex(const void* indices, size_t i)
{
    // The copy goes through memcpy because the indices may be part of a byte buffer, which must
    // not be read through a wider pointer type.
    Index value;
    std::memcpy(&value, static_cast<const uint8_t*>(indices) + i * sizeof(Index), sizeof(value));
    return value;
}

// Each component as min(a, b) = a < b ? a : b and max(a, b) = a > b ? a : b,
// the rule of MinMaxBox, so that every path gives the same box. Four
// independent accumulators keep the compare chains short; for finite (and
// infinite) coordinates the order does not change the result.
#if defined(__SSE2__)
struct BoxLanes
{
    __m128 low[4];
    __m128 high[4];

    BoxLanes()
    {
        for (int k = 0; k < 4; ++k)
        {
            // Infinities are neutral here: a lane that never receives a point cannot affect the
            // merge in Finish, as with lanes 1 to 3 when there are fewer than four points.
            low[k] = _mm_set1_ps(std::numeric_limits<float>::infinity());
            high[k] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        }
    }
    static __m128 Load(const Vector3f& p)
    {
        // x and y as one 8-byte load; points are only 4-byte aligned, so the
        // bytes go through memcpy (one unaligned load once compiled).
        double xy;
        std::memcpy(&xy, &p.x, sizeof(xy));
        // The result is (x, y, z, 0). The fourth component is carried through the compares and
        // dropped by Finish.
        return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_load_ss(&p.z));
    }
    void Add(int lane, const Vector3f& p)
    {
        const __m128 v = Load(p);
        low[lane] = _mm_min_ps(low[lane], v);
        high[lane] = _mm_max_ps(high[lane], v);
    }
    void Finish(MinMaxBox& box) const
    {
        const __m128 lo = _mm_min_ps(_mm_min_ps(low[0], low[1]), _mm_min_ps(low[2], low[3]));
        const __m128 hi = _mm_max_ps(_mm_max_ps(high[0], high[1]), _mm_max_ps(high[2], high[3]));
        // _mm_store_ps needs a 16-byte aligned target, hence the alignas on both arrays.
        alignas(16) float l[4];
        alignas(16) float h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        box.m_Min = Vector3f(l[0], l[1], l[2]);
        box.m_Max = Vector3f(h[0], h[1], h[2]);
    }
};
#else
struct BoxLanes
{
    // The scalar version has the same interface and the same starting infinities, so BoxOfPoints
    // needs no branch of its own for it.
    Vector3f low[4] = {Vector3f::infinityVec, Vector3f::infinityVec, Vector3f::infinityVec, Vector3f::infinityVec};
    Vector3f high[4] = {-Vector3f::infinityVec, -Vector3f::infinityVec, -Vector3f::infinityVec, -Vector3f::infinityVec};

    void Add(int lane, const Vector3f& p)
    {
        low[lane] = min(low[lane], p);
        high[lane] = max(high[lane], p);
    }
    void Finish(MinMaxBox& box) const
    {
        box.m_Min = min(min(low[0], low[1]), min(low[2], low[3]));
        box.m_Max = max(max(high[0], high[1]), max(high[2], high[3]));
    }
};
#endif

// The box of points[at(i)] for i < count (count > 0).
template <class At>
MinMaxBox BoxOfPoints(const Vector3f* points, size_t count, At at)
{
    // With 11 points the main loop handles 0 to 7, two in each lane, and the tail puts 8 to 10
    // into lane 0. Every at(i) must be a readable position, because nothing is checked here.
    BoxLanes lanes;
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        lanes.Add(0, points[at(i)]);
        lanes.Add(1, points[at(i + 1)]);
        lanes.Add(2, points[at(i + 2)]);
        lanes.Add(3, points[at(i + 3)]);
    }
    for (; i < count; ++i)
        lanes.Add(0, points[at(i)]);
    MinMaxBox box;
    lanes.Finish(box);
    return box;
}

// Smallest and largest of count (> 0) indices, in four independent lanes
// (a single compare-and-select chain would take two cycles an index).
template <class Index>
void IndexRange(const void* indices, size_t count, uint32_t& lowest, uint32_t& highest)
{
    // With 13 16-bit indices under SSE2, the vector loop takes the first eight, the four-lane loop
    // the next four and the last loop the remaining one. All three share i, so each goes on where
    // the one before stopped.
    uint32_t low[4] = {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max(),
                       std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max()};
    uint32_t high[4] = {0, 0, 0, 0};
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Index) == 2)
    {
        // Eight 16-bit indices at a time, compared as signed after flipping
        // the top bit (SSE2 has signed 16-bit min and max only).
        const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
        // In flipped form index 0 becomes -32768 and 65535 becomes 32767, so the signed order
        // matches the unsigned one. The start values 0x7FFF and 0x8000 therefore stand for the
        // indices 65535 and 0, the neutral ends for min and max.
        __m128i vlow = _mm_set1_epi16(0x7FFF);
        __m128i vhigh = _mm_set1_epi16(int16_t(0x8000));
        const auto* bytes = static_cast<const uint8_t*>(indices);
        for (; i + 8 <= count; i += 8)
        {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 2)), flip);
            vlow = _mm_min_epi16(vlow, v);
            vhigh = _mm_max_epi16(vhigh, v);
        }
        alignas(16) uint16_t lows[8];
        alignas(16) uint16_t highs[8];
        // Flipping the same bit again turns the results back into plain unsigned indices before
        // they are widened to 32 bits.
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(vlow, flip));
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(vhigh, flip));
        // With fewer than eight indices the vector loop never ran and these arrays hold only their
        // start values, so there is nothing to merge.
        if (i > 0)
        {
            for (int k = 0; k < 8; ++k)
            {
                low[0] = std::min<uint32_t>(low[0], lows[k]);
                high[0] = std::max<uint32_t>(high[0], highs[k]);
            }
        }
    }
#endif
    for (; i + 4 <= count; i += 4)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            const uint32_t index = LoadIndex<Index>(indices, i + k);
            low[k] = std::min(low[k], index);
            high[k] = std::max(high[k], index);
        }
    }
    for (; i < count; ++i)
    {
        const uint32_t index = LoadIndex<Index>(indices, i);
        low[0] = std::min(low[0], index);
        high[0] = std::max(high[0], index);
    }
    lowest = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
    highest = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
}

template <class Index>
IndexScan ScanIndices(const void* indices, size_t count, const std::vector<Vector3f>& vertices)
{
    // For a count of 0 the scan keeps its start values and hasPoint stays false, which BoxOf turns
    // into the zero box.
    IndexScan scan;
    if (count == 0)
        return scan;
    // The range first: a cheap pass that also tells whether every index
    // may be read.
    IndexRange<Index>(indices, count, scan.lowest, scan.highest);
    const uint32_t highest = scan.highest;
    const uint32_t vertexCount = uint32_t(vertices.size());
    // Since the largest index is inside the vertices, all of them are, and the fast box pass can
    // read positions without testing each index.
    if (highest < vertexCount)
    {
        scan.box = BoxOfPoints(vertices.data(), count, [indices](size_t i) { return LoadIndex<Index>(indices, i); });
        scan.hasPoint = true;
        return scan;
    }
    // At least one index is out of range, so each is tested before its vertex is read. With 3
    // vertices and the indices 0, 2, 9 the range is 0 to 9, but the box covers vertices 0 and 2
    // only.
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t index = LoadIndex<Index>(indices, i);
        if (index < vertexCount)
        {
            scan.box.EncapsulatePoint(vertices[index]);
            scan.hasPoint = true;
        }
    }
    return scan;
}

IndexScan ScanRegion(const uint8_t* region, size_t count, bool sixteenBit, const std::vector<Vector3f>& vertices)
{
    // The count is in indices, not bytes; the width chosen here decides how far the scan reads, so
    // it must match how the region was stored.
    return sixteenBit ? ScanIndices<uint16_t>(region, count, vertices) : ScanIndices<uint32_t>(region, count, vertices);
}

AABB BoxOf(const IndexScan& scan)
{
    // Without a point the MinMaxBox holds no meaningful extent, so it must not be converted.
    if (!scan.hasPoint)
        return AABB::zero;
    AABB result;
    result.FromMinMax(scan.box.m_Min, scan.box.m_Max);
    return result;
}
} // namespace

VELTO_IMPLEMENT_CLASS(Mesh)
VELTO_IMPLEMENT_TRANSFER(Mesh)

template <class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(5);
    // Nothing but the name (the base's) holds a reference.
    if constexpr (TransferFunction::kIsRemapping)
        return;

    // One function serves writing and reading, so the order of these calls is part of the data
    // layout: moving or inserting one changes both sides at once.
    transfer.TransferWithTypeName(m_Use16BitIndices, "m_Use16BitIndices", "int");
    TRANSFER(m_SubMeshes);
    TRANSFER(m_MeshCompression);
    transfer.Align();
    TransferChannels(transfer);
    transfer.Align();

    // This object is local because compressed data exists only during a transfer. With
    // m_MeshCompression at 0 it still goes through, in its default state, so the layout is the
    // same for both kinds of mesh.
    CompressedMesh compressed;
    if constexpr (TransferFunction::kIsWriting)
    {
        if (m_MeshCompression != 0)
            compressed.Compress(*this, m_MeshCompression);
    }
    transfer.Transfer(compressed, "m_CompressedMesh");
    TRANSFER(m_LocalAABB);
    TRANSFER(m_Colors);
    TRANSFER(m_CollisionTriangles);
    transfer.TransferWithTypeName(m_CollisionVertexCount, "m_CollisionVertexCount", "int");
    transfer.TransferWithTypeName(m_MeshUsageFlags, "m_MeshUsageFlags", "int");

    // Reading finishes only after the last field, because the checks compare the channels with
    // m_Colors, the collision triangles and their vertex count, which arrive after the compressed
    // data.
    if constexpr (TransferFunction::kIsReading)
        FinishRead(compressed);
}

// A compressed mesh writes its channels empty and reads them into scratch
// arrays: m_CompressedMesh carries them. Bind poses always travel here.
template <class TransferFunction>
void Mesh::TransferChannels(TransferFunction& transfer)
{
    // m_MeshCompression was transferred before this call, so on reading the choice already rests
    // on the loaded value. While a type tree is built the real members are used whatever the
    // setting.
    const bool stored = TransferFunction::kIsBuildingTypeTree || m_MeshCompression == 0;
    std::vector<uint8_t> scratchIndices;
    std::vector<Vector3f> scratchVertices;
    std::vector<BoneInfluence> scratchSkin;
    std::vector<Vector2f> scratchUV;
    std::vector<Vector2f> scratchUV1;
    std::vector<Vector4f> scratchTangents;
    std::vector<Vector3f> scratchNormals;
    transfer.Transfer(stored ? m_IndexBuffer : scratchIndices, "m_IndexBuffer");
    transfer.Transfer(stored ? m_Vertices : scratchVertices, "m_Vertices");
    transfer.Transfer(stored ? m_Skin : scratchSkin, "m_Skin");
    TRANSFER(m_BindPose);
    transfer.Transfer(stored ? m_UV : scratchUV, "m_UV");
    transfer.Transfer(stored ? m_UV1 : scratchUV1, "m_UV1");
    transfer.Transfer(stored ? m_Tangents : scratchTangents, "m_Tangents");
    transfer.Transfer(stored ? m_Normals : scratchNormals, "m_Normals");
}

void Mesh::FinishRead(CompressedMesh& compressed)
{
    // An empty string means that nothing is wrong so far; each later step runs only while it is
    // still empty.
    std::string refusal;
    if (m_MeshCompression != 0)
    {
        // The compressed data is checked before Decompress works on it, and the arrays that
        // Decompress fills go through CheckLoadedData like those of an uncompressed mesh.
        refusal = compressed.CheckConsistency();
        if (refusal.empty())
            compressed.Decompress(*this);
        else
            refusal = "its compressed data " + refusal;
    }
    if (refusal.empty())
        refusal = CheckLoadedData();
    if (refusal.empty())
        return;
    LogMessageString(FormatString("Mesh '%s' is refused: %s", GetName(), refusal.c_str()), 0, kLodMeshSourceFile, 0,
                     kLogEngineError, GetInstanceID(), 0);
    // A refused mesh becomes an empty one with a single submesh instead of keeping some of its
    // arrays, so later code never meets indices that failed the checks.
    Clear();
}

// Returns a description of the first problem found, or an empty string when the data passes. The
// order matters: sizes and submesh regions are checked before single indices are read.
std::string Mesh::CheckLoadedData() const
{
    const size_t n = m_Vertices.size();
    struct Channel
    {
        const char* name;
        size_t size;
    };
    const Channel channels[] = {{"m_Skin", m_Skin.size()},       {"m_UV", m_UV.size()},
                                {"m_UV1", m_UV1.size()},         {"m_Colors", m_Colors.size()},
                                {"m_Normals", m_Normals.size()}, {"m_Tangents", m_Tangents.size()}};
    // A channel is either absent (size 0) or has one entry for each vertex. Code that walks the
    // vertices relies on this and does not test the size of each channel again.
    for (const Channel& channel : channels)
        if (channel.size != 0 && channel.size != n)
            return FormatString("%s holds %zu entries for %zu vertices", channel.name, channel.size, n);

    const size_t indexSize = size_t(GetIndexSize());
    if (m_IndexBuffer.size() % indexSize != 0)
        return FormatString("m_IndexBuffer's %zu bytes are not whole %zu-byte indices", m_IndexBuffer.size(),
                            indexSize);
    for (size_t s = 0; s < m_SubMeshes.size(); ++s)
    {
        const SubMesh& sub = m_SubMeshes[s];
        // The sum is made in 64 bits so that it cannot wrap. With 2-byte indices, firstByte 4 and
        // 0x80000000 indices end at 4294967300, while 32-bit arithmetic would give 4 and let the
        // region pass.
        const uint64_t end = uint64_t(sub.firstByte) + uint64_t(sub.indexCount) * indexSize;
        if (sub.firstByte % indexSize != 0 || end > m_IndexBuffer.size())
            return FormatString("submesh %zu (bytes %u, %u indices) lies outside m_IndexBuffer", s, sub.firstByte,
                                sub.indexCount);
    }
    const size_t indexCount = GetTotalIndexCount();
    for (size_t i = 0; i < indexCount; ++i)
        if (GetIndex(i) >= n)
            return FormatString("index %zu references vertex %u of %zu", i, GetIndex(i), n);
    for (size_t i = 0; i < m_CollisionTriangles.size(); ++i)
        if (m_CollisionTriangles[i] >= n)
            return FormatString("collision index %zu references vertex %u of %zu", i, m_CollisionTriangles[i], n);
    // The sign is tested first, because a negative count cast to size_t would turn into a huge
    // number. CookPhysicsMesh uses this count as the number of positions to read.
    if (m_CollisionVertexCount < 0 || size_t(m_CollisionVertexCount) > n)
        return FormatString("m_CollisionVertexCount %d is outside the %zu vertices", m_CollisionVertexCount, n);
    // The 4-bone kernels read every slot, whatever its weight.
    for (size_t v = 0; v < m_Skin.size(); ++v)
        for (const int32_t bone : m_Skin[v].boneIndex)
            if (bone < 0)
                return FormatString("vertex %zu has the negative bone index %d", v, bone);
    return std::string();
}

// Starts with one empty submesh, so indices can be set for submesh 0 without calling
// SetSubMeshCount first. Without a graphics device m_VBO stays null, and PrepareVBO then returns
// null.
Mesh::Mesh(BaseAllocator* allocator, int32_t mode)
    : NamedObject(allocator, mode), m_SubMeshes(1), m_VBO(IsGfxDevice() ? GetGfxDevice().CreateVBO() : nullptr)
{
}

Mesh::~Mesh()
{
    // The message goes out first, while the users are still on the list and the kit meshes still
    // exist, so that a handler can drop its references to them.
    NotifyUsers(kOnDidModifyMeshDelete);
    // Each round takes the list's first node afresh and unlinks it before the callback, so the
    // loop ends and holds up even if a callback takes other users off the list.
    while (ListNode<IntermediateMeshUser>* node = m_IntermediateUsers.first())
    {
        node->RemoveFromList();
        node->GetData()->OnMeshDeleted();
    }
    if (m_VBO)
    {
        // A buffer has to go back through the device while there is one; only when the device is
        // already gone is the object deleted directly.
        if (IsGfxDevice())
            GetGfxDevice().DeleteVBO(m_VBO);
        else
            delete m_VBO;
        m_VBO = nullptr;
    }
    while (ListNode<Object>* node = m_ObjectUsers.first())
        node->RemoveFromList();
    // The colliders let go of their shapes above; the kit meshes go now.
    if (MeshPhysicsCooking* cooking = GetMeshPhysicsCooking())
    {
        // Either kit mesh can be null here, when it was never cooked, when cooking failed or after
        // ForgetPhysicsMesh dropped the pointer.
        if (m_TrianglePhysicsMesh)
            cooking->ReleaseTriangleMesh(m_TrianglePhysicsMesh);
        if (m_ConvexPhysicsMesh)
            cooking->ReleaseConvexMesh(m_ConvexPhysicsMesh);
        cooking->DestroyStream(m_TrianglePhysicsStream);
        cooking->DestroyStream(m_ConvexPhysicsStream);
    }
}

void Mesh::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    // The skin may have just been replaced by the loaded one, so tables and bone limits computed
    // from the old one must go.
    ClearSkinCache();
    // Without the from-file flag the data was transferred into a mesh that may already have kit
    // meshes, and these no longer match it.
    if ((mode & kAfterLoadFromFile) == 0)
        MarkPhysicsDataStale();
    // Streams cooked on the loading thread become kit meshes here.
    MeshPhysicsCooking* cooking = GetMeshPhysicsCooking();
    // The comparison with the whole constant requires all of its bits to be set, where a plain
    // non-zero test would accept some of them.
    if ((mode & kAfterLoadFromLoadingThread) == kAfterLoadFromLoadingThread && cooking)
    {
        if (m_TrianglePhysicsStream)
        {
            // A kit mesh that already exists is kept and the stream is just discarded. The pointer
            // is set to null after the stream is destroyed, so the destructor does not destroy it
            // a second time.
            if (!m_TrianglePhysicsMesh)
                m_TrianglePhysicsMesh = cooking->CreateTriangleMesh(*m_TrianglePhysicsStream);
            cooking->DestroyStream(m_TrianglePhysicsStream);
            m_TrianglePhysicsStream = nullptr;
        }
        if (m_ConvexPhysicsStream)
        {
            if (!m_ConvexPhysicsMesh)
                m_ConvexPhysicsMesh = cooking->CreateConvexMesh(*m_ConvexPhysicsStream);
            cooking->DestroyStream(m_ConvexPhysicsStream);
            m_ConvexPhysicsStream = nullptr;
        }
    }
    // A loaded mesh is on the device at once.
    uint32_t missing = 0;
    // The mask of missing channels is of no use here: only channels that the mesh has are asked
    // for, apart from positions, which are always in the mask.
    PrepareVBO(GetAvailableChannels(), missing);
}

// Does only the cooking, into streams that the mesh keeps; AfterLoad makes the kit meshes from
// them. A stream that is already there is kept and not cooked again.
void Mesh::AfterLoadThreaded()
{
    Super::AfterLoadThreaded();
    MeshPhysicsCooking* cooking = GetMeshPhysicsCooking();
    if (!cooking)
        return;
    // Stored whatever the cooking gives: a failed stream makes no kit mesh.
    if ((m_MeshUsageFlags & kUsageCookTriangles) && !m_TrianglePhysicsStream)
    {
        m_TrianglePhysicsStream = cooking->CreateStream();
        // Uses the same identity matrix and flags as the physics mesh getters, so a mesh cooked
        // ahead of time is interchangeable with one made on first use.
        CookPhysicsMesh(false, Matrix4x4f::identity, kNoScaleTransform, *m_TrianglePhysicsStream);
    }
    if ((m_MeshUsageFlags & kUsageCookConvex) && !m_ConvexPhysicsStream)
    {
        m_ConvexPhysicsStream = cooking->CreateStream();
        CookPhysicsMesh(true, Matrix4x4f::identity, kNoScaleTransform, *m_ConvexPhysicsStream);
    }
}

// ---- Physics meshes

namespace
{
std::atomic<MeshPhysicsCooking*> gMeshPhysicsCooking{nullptr};
} // namespace

// The release store pairs with the acquire load in GetMeshPhysicsCooking: a thread that sees the
// pointer, such as one running AfterLoadThreaded, also sees everything written to the object
// before it was set. The mesh code does not own it.
void SetMeshPhysicsCooking(MeshPhysicsCooking* cooking)
{
    gMeshPhysicsCooking.store(cooking, std::memory_order_release);
}

MeshPhysicsCooking* GetMeshPhysicsCooking()
{
    return gMeshPhysicsCooking.load(std::memory_order_acquire);
}

bool Mesh::CookPhysicsMesh(bool convex, const Matrix4x4f& matrix, int flags, MemoryStream& stream) const
{
    MeshPhysicsCooking* cooking = GetMeshPhysicsCooking();
    const size_t indexCount = m_CollisionTriangles.size();
    // Fewer than three indices cannot form a triangle. False means that nothing was cooked, so the
    // callers must not expect a usable stream.
    if (!cooking || indexCount <= 2 || m_CollisionVertexCount <= 0)
        return false;
    // The collision arrays may come from a file or a script: the kit checks
    // every index against the vertex count, and the count must lie within the positions.
    const size_t vertexCount = size_t(m_CollisionVertexCount);
    if (vertexCount > m_Vertices.size() || indexCount / 3 > 0xFFFFFFFFu)
        return false;

    std::vector<Vector3f> transformed;
    // Without a scale flag the mesh's own positions go to the kit uncopied and the matrix is not
    // used at all. The vector for transformed points is declared outside the branch because it
    // must live until Cook returns.
    const Vector3f* points = m_Vertices.data();
    if (flags & (kUniformScaleTransform | kNonUniformScaleTransform))
    {
        transformed.resize(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i)
            transformed[i] = matrix.MultiplyVector3(m_Vertices[i]);
        points = transformed.data();
    }

    // A list of one triangle goes to the kit as two copies of it.
    uint32_t doubled[6];
    const uint32_t* triangles = m_CollisionTriangles.data();
    // Division drops an incomplete last triangle: 5 indices count as one triangle, which is then
    // doubled below.
    uint32_t triangleCount = uint32_t(indexCount / 3);
    if (triangleCount == 1)
    {
        // i % 3 runs 0, 1, 2, 0, 1, 2, which writes the triangle twice with the same winding.
        for (int i = 0; i < 6; ++i)
            doubled[i] = m_CollisionTriangles[size_t(i % 3)];
        triangles = doubled;
        triangleCount = 2;
    }
    // Bit 0 reports an odd negative scale and bit 2 a convex mesh, so a convex mesh with both
    // passes 5.
    uint32_t cookFlags = (flags & kOddNegativeScaleTransform) ? 1u : 0u;
    if (convex)
        cookFlags |= 4u;
    return cooking->Cook(convex, points, uint32_t(vertexCount), triangles, triangleCount, cookFlags, stream);
}

// Cooks into a temporary stream and creates the kit mesh from it. The mesh does not remember the
// result: the caller owns it and must cast it back to the type that `convex` selects. Null means
// no cooking interface or a failed cook.
void* Mesh::CreatePhysicsMesh(bool convex, const Matrix4x4f& matrix, int flags) const
{
    MeshPhysicsCooking* cooking = GetMeshPhysicsCooking();
    if (!cooking)
        return nullptr;
    MemoryStream* stream = cooking->CreateStream();
    void* mesh = nullptr;
    if (CookPhysicsMesh(convex, matrix, flags, *stream))
        mesh = convex ? static_cast<void*>(cooking->CreateConvexMesh(*stream))
                      : static_cast<void*>(cooking->CreateTriangleMesh(*stream));
    // The stream is destroyed whether cooking succeeded or not; nothing else refers to it.
    cooking->DestroyStream(stream);
    return mesh;
}

// Made on first use and then kept until the destructor releases it or ForgetPhysicsMesh drops it.
// A failed attempt leaves null, so the next call tries again.
KitConvexMesh* Mesh::GetConvexPhysicsMesh()
{
    if (!m_ConvexPhysicsMesh)
        m_ConvexPhysicsMesh =
            static_cast<KitConvexMesh*>(CreatePhysicsMesh(true, Matrix4x4f::identity, kNoScaleTransform));
    return m_ConvexPhysicsMesh;
}

KitTriangleMesh* Mesh::GetTrianglePhysicsMesh()
{
    if (!m_TrianglePhysicsMesh)
        m_TrianglePhysicsMesh =
            static_cast<KitTriangleMesh*>(CreatePhysicsMesh(false, Matrix4x4f::identity, kNoScaleTransform));
    return m_TrianglePhysicsMesh;
}

// ---- Queries

uint32_t Mesh::GetIndex(size_t index) const
{
    // The index is a position in the whole buffer, not within a submesh, and is not checked:
    // callers keep it below the total. Index 3 is read from bytes 6 and 7 with 16-bit indices, and
    // from bytes 12 to 15 with 32-bit ones.
    if (m_Use16BitIndices)
    {
        uint16_t value;
        std::memcpy(&value, m_IndexBuffer.data() + index * 2, sizeof(value));
        return value;
    }
    uint32_t value;
    std::memcpy(&value, m_IndexBuffer.data() + index * 4, sizeof(value));
    return value;
}

// Positions are reported even for a mesh without vertices. The colour bit can appear later without
// a call to SetColors, because FillVertexBufferData may fill m_Colors with white.
uint32_t Mesh::GetAvailableChannels() const
{
    uint32_t mask = ChannelBit(kVertexChannelVertex);
    mask |= m_Normals.empty() ? 0 : ChannelBit(kVertexChannelNormal);
    mask |= m_Colors.empty() ? 0 : ChannelBit(kVertexChannelColor);
    mask |= m_UV.empty() ? 0 : ChannelBit(kVertexChannelTexCoord0);
    mask |= m_UV1.empty() ? 0 : ChannelBit(kVertexChannelTexCoord1);
    mask |= m_Tangents.empty() ? 0 : ChannelBit(kVertexChannelTangent);
    return mask;
}

int Mesh::GetMaxBoneIndex()
{
    // A negative maximum means not computed yet. One pass finds both limits and they stay cached
    // until ClearSkinCache.
    if (m_MaxBoneIndex < 0)
    {
        // Both searches start at 0, so the maximum is never below 0 and the minimum never above
        // it. For the bones 2, 5 and 3 the limits are 5 and 0, and a mesh without a skin gives 0
        // and 0.
        int largest = 0;
        int smallest = 0;
        for (const BoneInfluence& influence : m_Skin)
            for (const int32_t bone : influence.boneIndex)
            {
                largest = std::max(largest, int(bone));
                smallest = std::min(smallest, int(bone));
            }
        m_MaxBoneIndex = largest;
        m_MinBoneIndex = smallest;
    }
    return m_MaxBoneIndex;
}

int Mesh::GetMinBoneIndex()
{
    // Called for its side effect: it fills m_MinBoneIndex if the cache is empty.
    GetMaxBoneIndex();
    return m_MinBoneIndex;
}

// ---- Triangles

bool Mesh::GetTriangles(std::vector<uint32_t>& out, int submesh) const
{
    // The output is emptied before any check, so a failed call leaves it empty and not with old
    // contents.
    out.clear();
    if (submesh < 0 || submesh >= GetSubMeshCount())
    {
        LogMeshError(kOutOfBoundsSubMeshRead, this);
        return false;
    }
    const SubMesh& sub = m_SubMeshes[size_t(submesh)];
    const uint8_t* data = m_IndexBuffer.data() + sub.firstByte;
    if (sub.IsStrip())
    {
        if (m_Use16BitIndices)
        {
            // The strip is copied to a typed array first, since the region is only bytes and
            // Destripify16 takes 16-bit values.
            std::vector<uint16_t> strip(sub.indexCount);
            LodCopyBytes(strip.data(), data, strip.size() * sizeof(uint16_t));
            Destripify16(strip.data(), strip.size(), out);
        }
        else
        {
            std::vector<uint32_t> strip(sub.indexCount);
            LodCopyBytes(strip.data(), data, strip.size() * sizeof(uint32_t));
            Destripify32(strip.data(), strip.size(), out);
        }
        return true;
    }
    out.resize(sub.indexCount);
    // Turns the byte offset into an index position: firstByte 12 is index 6 with 2-byte indices
    // and index 3 with 4-byte ones.
    const size_t first = sub.firstByte / size_t(GetIndexSize());
    for (size_t i = 0; i < sub.indexCount; ++i)
        out[i] = GetIndex(first + i);
    return true;
}

// Joins the submeshes in order, with strips expanded to triangles. The return value is the number
// of submeshes, not of triangles or indices.
int Mesh::GetAllTriangles(std::vector<uint32_t>& out) const
{
    out.clear();
    std::vector<uint32_t> triangles;
    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        // GetTriangles clears its output itself, so one scratch vector serves all submeshes.
        GetTriangles(triangles, s);
        out.insert(out.end(), triangles.begin(), triangles.end());
    }
    return GetSubMeshCount();
}

bool Mesh::GetTriangleStrip(std::vector<uint32_t>& out, int submesh) const
{
    out.clear();
    if (submesh < 0 || submesh >= GetSubMeshCount())
    {
        LogMeshError(kOutOfBoundsSubMeshRead, this);
        return false;
    }
    const SubMesh& sub = m_SubMeshes[size_t(submesh)];
    // A submesh stored as a triangle list is no error: the call succeeds with an empty result, so
    // true alone does not mean that there is a strip.
    if (!sub.IsStrip())
        return true;
    out.resize(sub.indexCount);
    const size_t first = sub.firstByte / size_t(GetIndexSize());
    for (size_t i = 0; i < sub.indexCount; ++i)
        out[i] = GetIndex(first + i);
    return true;
}

// The triangle number n runs across all submeshes with strips expanded. Each call rebuilds the
// whole list, so its cost grows with the mesh and it is a poor choice inside a loop over
// triangles.
bool Mesh::GetTriangleIndices(int n, uint32_t out[3]) const
{
    if (n < 0)
        return false;
    std::vector<uint32_t> all;
    GetAllTriangles(all);
    // Triangle 2 uses entries 6, 7 and 8 and therefore needs at least 9. The arithmetic is in
    // size_t so that a large n does not overflow an int.
    if (all.size() < size_t(n) * 3 + 3)
        return false;
    out[0] = all[size_t(n) * 3];
    out[1] = all[size_t(n) * 3 + 1];
    out[2] = all[size_t(n) * 3 + 2];
    return true;
}

// ---- Notifications

void Mesh::NotifyUsers(const MessageIdentifier& message)
{
    // A user may leave the list while it handles the message.
    for (ListNode<Object>* node = m_ObjectUsers.begin(); node != m_ObjectUsers.end();)
    {
        // The next node is read before dispatching, as the handled node's own link may be gone
        // afterwards. The saved node itself has to stay on the list during the call.
        ListNode<Object>* next = node->GetNext();
        MessageData data;
        Velto::GameObject::DispatchMessageToObject(node->GetData(), message, data);
        node = next;
    }
}

// Tells both kinds of user: objects get a message, intermediate users a direct callback.
// SetChannelsDirty, by contrast, reaches only the objects.
void Mesh::NotifyBoundsChanged()
{
    NotifyUsers(kOnDidModifyMeshBounds);
    for (ListNode<IntermediateMeshUser>* node = m_IntermediateUsers.begin(); node != m_IntermediateUsers.end();)
    {
        ListNode<IntermediateMeshUser>* next = node->GetNext();
        node->GetData()->OnMeshChanged();
        node = next;
    }
}

// Drops the pointer without releasing the kit mesh, so the destructor will not release it and the
// next getter call makes a new one. Null matches nothing.
void Mesh::ForgetPhysicsMesh(const void* kitMesh)
{
    if (kitMesh && m_ConvexPhysicsMesh == kitMesh)
        m_ConvexPhysicsMesh = nullptr;
    if (kitMesh && m_TrianglePhysicsMesh == kitMesh)
        m_TrianglePhysicsMesh = nullptr;
}

void Mesh::SetChannelsDirty(bool vertices, bool indices)
{
    // Flags are only ever added here and stay set until PrepareVBO has uploaded the data, so
    // several changes between two draws cost one upload. The message is sent even when both
    // arguments are false.
    m_VerticesDirty = m_VerticesDirty || vertices;
    m_IndicesDirty = m_IndicesDirty || indices;
    NotifyUsers(kOnDidModifyMesh);
}

void Mesh::MarkPhysicsDataStale()
{
    // Without a kit mesh nothing can be out of date: the next getter call cooks from the current
    // arrays.
    if (m_ConvexPhysicsMesh || m_TrianglePhysicsMesh)
        m_PhysicsDataStale = true;
}

// ---- Channel setters

namespace
{
// The source's elements are the channel's as they are.
struct CopyAsIs
{
};

// A count of 0 empties the channel, and so does a null array where
// `nullEmpties`; otherwise the count must be the vertex count, and the error
// names the channel by its script property (`name`).
template <class T, class Source, class Convert>
bool AssignChannel(std::vector<T>& channel, const Source* source, int count, int vertexCount, bool nullEmpties,
                   const char* name, const Object* context, Convert convert)
{
    // This test comes before the size check, so emptying works whatever the vertex count. On a
    // mesh of 4 vertices a count of 0 clears the channel, 4 replaces it, and 3 fails and leaves it
    // as it was.
    if (count <= 0 || (!source && nullEmpties))
    {
        channel.clear();
        return true;
    }
    // A null array of some count would be read: it is as wrong as a bad count.
    if (count != vertexCount || !source)
    {
        const std::string message = std::string("Mesh.") + name +
                                    " is out of bounds. The supplied array needs to be the same size as the "
                                    "Mesh.vertices array.";
        LogMeshError(message.c_str(), context);
        return false;
    }
    // The choice is made at compile time because CopyAsIs has no call operator, so
    // convert(source[i]) would not compile for it.
    if constexpr (std::is_same_v<Convert, CopyAsIs>)
    {
        // One copy, not a zero fill followed by a copy element by element.
        channel.assign(source, source + count);
    }
    else
    {
        channel.resize(size_t(count));
        for (size_t i = 0; i < size_t(count); ++i)
            channel[i] = convert(source[i]);
    }
    return true;
}
} // namespace

// Null normals empty the channel whatever the count. After a refusal nothing is marked dirty and
// no message is sent.
bool Mesh::SetNormals(const Vector3f* normals, int count)
{
    if (!AssignChannel(m_Normals, normals, count, GetVertexCount(), true, "normals", this, CopyAsIs{}))
        return false;
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetTangents(const Vector4f* tangents, int count)
{
    // Unlike the normals, null tangents with a positive count are an error; only a count of 0 or
    // less empties the channel.
    if (!AssignChannel(m_Tangents, tangents, count, GetVertexCount(), false, "tangents", this, CopyAsIs{}))
        return false;
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetUV(const Vector2f* uv, int count)
{
    if (!AssignChannel(m_UV, uv, count, GetVertexCount(), true, "uv", this, CopyAsIs{}))
        return false;
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetUV1(const Vector2f* uv, int count)
{
    if (!AssignChannel(m_UV1, uv, count, GetVertexCount(), true, "uv1", this, CopyAsIs{}))
        return false;
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetColors(const ColorRGBAf* colors, int count)
{
    // Colours are stored as ColorRGBA32, so each float colour is converted one by one and is not
    // kept in its float form.
    if (!AssignChannel(m_Colors, colors, count, GetVertexCount(), true, "colors", this,
                       [](const ColorRGBAf& c) { return ColorRGBA32(c); }))
        return false;
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetBoneWeights(const BoneInfluence* weights, int count)
{
    // The cache is dropped before the input is checked. After a refusal this costs only a rebuild,
    // since the cache is remade from the unchanged skin.
    ClearSkinCache();
    if (!AssignChannel(m_Skin, weights, count, GetVertexCount(), false, "boneWeights", this, CopyAsIs{}))
        return false;
    // The skin is not part of the vertex buffer, so nothing needs uploading; the call is made just
    // to send the message.
    SetChannelsDirty(false, false);
    return true;
}

// The number of poses is not compared with the bones that the skin uses, and users are not
// notified.
void Mesh::SetBindPoses(const Matrix4x4f* poses, int count)
{
    if (count <= 0 || !poses)
        m_BindPose.clear();
    else
        m_BindPose.assign(poses, poses + count);
}

// ---- Vertices and indices

namespace
{
// Grows a channel with `fill` or shrinks it; empty channels stay empty.
template <class T>
void ResizeChannel(std::vector<T>& channel, size_t count, const T& fill)
{
    // An empty channel means absent, and filling it would make it exist. A present one must follow
    // the vertex count to keep the one-entry-for-each-vertex rule.
    if (!channel.empty())
        channel.resize(count, fill);
}

template <class T>
void ResizeChannelWithLast(std::vector<T>& channel, size_t count)
{
    // Growing from 2 entries to 4 makes entries 2 and 3 copies of entry 1, so new vertices get
    // bone indices already in use. The value is copied first so that the fill does not refer into
    // the vector being resized.
    if (!channel.empty())
        channel.resize(count, T(channel.back()));
}
} // namespace

bool Mesh::SetVertices(const Vector3f* points, int count)
{
    if (count < 0 || (count > 0 && !points))
        return false;
    // With an unchanged count the indices and the other channels still fit, so only positions are
    // replaced. Bounds are not recomputed on this path; a caller that moved vertices does that
    // itself.
    if (count == GetVertexCount())
    {
        std::copy(points, points + count, m_Vertices.begin());
        SetChannelsDirty(true, false);
        MarkPhysicsDataStale();
        return true;
    }
    if (count > kMaxVertices)
    {
        LogMeshError("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.", this);
        return false;
    }
    // Checked before anything is changed, so a refusal leaves the mesh intact. An index of 2 needs
    // at least 3 vertices, and a mesh with any indices cannot be given 0 vertices.
    const size_t indexCount = GetTotalIndexCount();
    for (size_t i = 0; i < indexCount; ++i)
    {
        if (GetIndex(i) >= uint32_t(count))
        {
            LogMeshError("Mesh.vertices is too small. The supplied vertex array has less vertices than are "
                         "referenced by the triangles array.",
                         this);
            return false;
        }
    }

    const size_t n = size_t(count);
    ResizeChannel(m_UV, n, Vector2f(0.0f, 0.0f));
    ResizeChannel(m_UV1, n, Vector2f(0.0f, 0.0f));
    ResizeChannel(m_Colors, n, ColorRGBA32(255, 255, 255, 255));
    ResizeChannelWithLast(m_Skin, n);
    ResizeChannelWithLast(m_Tangents, n);
    ResizeChannelWithLast(m_Normals, n);

    ClearSkinCache();
    // Has to be read before the positions are replaced. Bounds are computed here only for the
    // first vertices of an empty mesh; later changes of count keep the old box.
    const bool wasEmpty = m_Vertices.empty();
    m_Vertices.assign(points, points + count);
    if (wasEmpty)
        RecalculateBounds();
    SetChannelsDirty(true, true);
    MarkPhysicsDataStale();
    return true;
}

bool Mesh::SetSubMeshIndices(const void* source, int count, int submesh, int flags)
{
    if (count > 0 && !source)
    {
        LogMeshError("failed setting triangles. triangles is NULL", this);
        return false;
    }
    if (submesh < 0 || submesh >= GetSubMeshCount())
    {
        LogMeshError("Failed setting triangles. Submesh index is out of bounds.", this);
        return false;
    }
    // A negative count is treated as 0, which empties the submesh.
    const size_t n = count > 0 ? size_t(count) : 0;
    const bool strip = (flags & kIndicesStrip) != 0;
    if (!strip && n % 3 != 0)
    {
        LogMeshError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.",
                     this);
        return false;
    }
    const bool source16 = (flags & kIndices16Bit) != 0;
    // One pass over the source checks it and gathers the vertex range and
    // bounds; nothing is changed before it has passed.
    const IndexScan scan =
        source16 ? ScanIndices<uint16_t>(source, n, m_Vertices) : ScanIndices<uint32_t>(source, n, m_Vertices);
    // The test of n matters: for an empty list the highest index is 0, and on a mesh without
    // vertices 0 >= 0 would refuse a valid request to clear the submesh.
    if (n > 0 && scan.highest >= uint32_t(GetVertexCount()))
    {
        LogMeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.", this);
        return false;
    }

    // Resize the submesh's region: growing inserts at its end, shrinking
    // removes at its start (the region is overwritten next).
    const size_t indexSize = size_t(GetIndexSize());
    SubMesh& sub = m_SubMeshes[size_t(submesh)];
    const size_t oldBytes = size_t(sub.indexCount) * indexSize;
    const size_t newBytes = n * indexSize;
    // This iterator is good for one change only, since inserting or erasing can invalidate it.
    // That is why the write pointer is taken again from the buffer afterwards.
    const auto regionStart = m_IndexBuffer.begin() + std::ptrdiff_t(sub.firstByte);
    if (newBytes > oldBytes)
        m_IndexBuffer.insert(regionStart + std::ptrdiff_t(oldBytes), newBytes - oldBytes, uint8_t(0));
    else if (newBytes < oldBytes)
        m_IndexBuffer.erase(regionStart, regionStart + std::ptrdiff_t(oldBytes - newBytes));
    sub.indexCount = uint32_t(n);
    sub.topology = strip ? 2 : 0;
    // Submeshes lie one after another without gaps, so those behind this one move. With 16-bit
    // indices, growing submesh 0 from 6 to 9 indices inserts 6 bytes at offset 12, and submesh 1
    // then starts at 18 and not at 12.
    for (size_t s = size_t(submesh) + 1; s < m_SubMeshes.size(); ++s)
        m_SubMeshes[s].firstByte = uint32_t(m_SubMeshes[s - 1].firstByte + m_SubMeshes[s - 1].indexCount * indexSize);

    uint8_t* region = m_IndexBuffer.data() + sub.firstByte;
    // The flag in m_Use16BitIndices is any non-zero value, so it is reduced to a bool before the
    // comparison.
    const bool sameWidth = source16 == (m_Use16BitIndices != 0);
    if (sameWidth)
    {
        // With an empty list the source may be null, which memcpy must not be given even for 0
        // bytes.
        if (n > 0)
            std::memcpy(region, source, newBytes);
    }
    else if (m_Use16BitIndices)
    {
        // A 32-bit source keeps its low half.
        for (size_t i = 0; i < n; ++i)
        {
            const auto narrow = uint16_t(LoadIndex<uint32_t>(source, i));
            std::memcpy(region + i * 2, &narrow, sizeof(narrow));
        }
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            const uint32_t wide = LoadIndex<uint16_t>(source, i);
            std::memcpy(region + i * 4, &wide, sizeof(wide));
        }
    }

    // A list has one triangle for every three indices. Strips are counted from the source, whose
    // width, not that of the stored indices, selects the function.
    if (!strip)
        sub.triangleCount = uint32_t(n / 3);
    else if (source16)
        sub.triangleCount = uint32_t(CountStripTriangles16(static_cast<const uint16_t*>(source), n));
    else
        sub.triangleCount = uint32_t(CountStripTriangles32(static_cast<const uint32_t*>(source), n));

    if (sameWidth)
    {
        // The stored indices are the scanned ones.
        sub.firstVertex = n > 0 ? scan.lowest : 0;
        sub.vertexCount = n > 0 ? scan.highest - scan.lowest + 1 : 0;
        sub.localAABB = BoxOf(scan);
    }
    else
    {
        // After a change of width the range and box are taken from the stored bytes, so they
        // describe what is really in the buffer.
        RecalculateSubMeshVertexRange(submesh);
        RecalculateSubMeshBounds(submesh);
    }
    NotifyBoundsChanged();
    // Runs after the region and the submesh offsets are final, because it reads all submeshes back
    // through GetAllTriangles.
    if (flags & kRebuildCollisionTriangles)
        RecalculateCollisionTriangles();
    SetChannelsDirty(false, true);
    return true;
}

bool Mesh::SetTriangles(const uint32_t* indices, int count, int submesh, bool strip)
{
    return SetSubMeshIndices(indices, count, submesh, kRebuildCollisionTriangles | (strip ? kIndicesStrip : 0));
}

bool Mesh::SetTriangles16(const uint16_t* indices, int count, int submesh, bool strip)
{
    return SetSubMeshIndices(indices, count, submesh,
                             kRebuildCollisionTriangles | kIndices16Bit | (strip ? kIndicesStrip : 0));
}

void Mesh::SetSubMeshCount(int count)
{
    if (count < 0 || count == GetSubMeshCount())
        return;
    if (count == 0)
    {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
        return;
    }
    if (count < GetSubMeshCount())
    {
        // The start of the first dropped submesh is where the kept ones end, which holds because
        // the regions are contiguous. With starts 0, 12 and 24, a new count of 2 cuts the buffer
        // to 24 bytes.
        m_IndexBuffer.resize(m_SubMeshes[size_t(count)].firstByte);
        m_SubMeshes.resize(size_t(count));
        return;
    }
    SubMesh added;
    // The new submeshes are empty and all start at the end of the buffer. SetSubMeshIndices moves
    // the later ones along when an earlier one is filled.
    added.firstByte = uint32_t(m_IndexBuffer.size());
    m_SubMeshes.resize(size_t(count), added);
}

void Mesh::RecalculateSubMeshVertexRange(int submesh)
{
    SubMesh& sub = m_SubMeshes[size_t(submesh)];
    // Needed because an empty scan has lowest 4294967295 and highest 0, and highest - lowest + 1
    // would wrap around to 2.
    if (sub.indexCount == 0)
    {
        sub.firstVertex = 0;
        sub.vertexCount = 0;
        return;
    }
    const IndexScan scan =
        ScanRegion(m_IndexBuffer.data() + sub.firstByte, sub.indexCount, m_Use16BitIndices != 0, m_Vertices);
    sub.firstVertex = scan.lowest;
    sub.vertexCount = scan.highest - scan.lowest + 1;
}

void Mesh::RecalculateSubMeshBounds(int submesh)
{
    SubMesh& sub = m_SubMeshes[size_t(submesh)];
    // An empty submesh needs no special case here, as BoxOf returns the zero box when no point was
    // seen.
    sub.localAABB =
        BoxOf(ScanRegion(m_IndexBuffer.data() + sub.firstByte, sub.indexCount, m_Use16BitIndices != 0, m_Vertices));
}

void Mesh::RecalculateCollisionTriangles()
{
    // Strips are expanded, so collision data is a plain triangle list whatever the topology of the
    // submeshes.
    GetAllTriangles(m_CollisionTriangles);
    uint32_t largest = 0;
    for (const uint32_t index : m_CollisionTriangles)
        largest = std::max(largest, index);
    // The count is the highest used index plus one, as CookPhysicsMesh passes that many positions
    // from the start of the array. The triangles 0, 1, 2 and 2, 1, 5 give 6, although vertices 3
    // and 4 are unused.
    m_CollisionVertexCount = m_CollisionTriangles.empty() ? 0 : int32_t(largest + 1);
    MarkPhysicsDataStale();
}

// ---- Bounds, normals, optimising, clearing

void Mesh::RecalculateBounds()
{
    if (m_Vertices.empty())
    {
        m_LocalAABB = AABB::zero;
    }
    else
    {
        // The mesh's box covers all vertices, whether a triangle uses them or not, while the
        // submesh boxes below cover only vertices that their indices reference.
        const MinMaxBox box = BoxOfPoints(m_Vertices.data(), m_Vertices.size(), [](size_t i) { return i; });
        m_LocalAABB.FromMinMax(box.m_Min, box.m_Max);
    }
    for (int s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubMeshBounds(s);
    NotifyBoundsChanged();
}

void Mesh::SetBounds(const AABB& bounds)
{
    // Replaces only the mesh's box; the submesh boxes keep their values, and a later
    // RecalculateBounds overwrites what is set here.
    m_LocalAABB = bounds;
    NotifyBoundsChanged();
}

void Mesh::RecalculateNormals()
{
    const size_t n = m_Vertices.size();
    // Normals start at zero because the faces are summed into them. A vertex that no triangle uses
    // keeps a zero normal.
    m_Normals.assign(n, Vector3f(0.0f, 0.0f, 0.0f));
    if (n > 0)
    {
        std::vector<uint32_t> triangles;
        GetAllTriangles(triangles);
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            const uint32_t i0 = triangles[t];
            const uint32_t i1 = triangles[t + 1];
            const uint32_t i2 = triangles[t + 2];
            // Unnormalised: larger faces weigh more.
            const Vector3f face = Cross(m_Vertices[i1] - m_Vertices[i0], m_Vertices[i2] - m_Vertices[i0]);
            // Triangles that share a vertex index are smoothed together; vertices at the same
            // place with different indices stay separate. Edges (2, 0, 0) and (0, 3, 0) add (0, 0,
            // 6), six times the weight of a face with two unit edges.
            m_Normals[i0] += face;
            m_Normals[i1] += face;
            m_Normals[i2] += face;
        }
        for (Vector3f& normal : m_Normals)
        {
            const float length = Magnitude(normal);
            // The sum can be zero, for an unused vertex or when faces cancel out, and is then left
            // as it is to avoid a division by zero.
            if (length > 0.0f)
                normal = normal * (1.0f / length);
        }
    }
    SetChannelsDirty(true, false);
}

void Mesh::Optimize()
{
    RecalculateBounds();
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> strip;
    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        const SubMesh& sub = m_SubMeshes[size_t(s)];
        // Submeshes that are strips already are left alone, so a second call does not convert them
        // again.
        if (sub.IsStrip() || sub.indexCount == 0)
            continue;
        GetTriangles(triangles, s);
        // When no strip can be made the submesh stays a list. Otherwise the strip goes through the
        // usual setter, which resizes the region, moves later submeshes and rebuilds the collision
        // triangles.
        if (StripifyTriangles(triangles.data(), triangles.size(), strip))
            SetSubMeshIndices(strip.data(), int(strip.size()), s, kIndicesStrip | kRebuildCollisionTriangles);
    }
    SetChannelsDirty(false, true);
}

void Mesh::Clear()
{
    // Leaves one default submesh, as the constructor does, so indices can be set again right away.
    m_SubMeshes.assign(1, SubMesh());
    m_Use16BitIndices = 1;
    m_IndexBuffer.clear();
    m_Vertices.clear();
    m_UV.clear();
    m_UV1.clear();
    m_Colors.clear();
    m_Tangents.clear();
    m_Normals.clear();
    m_Skin.clear();
    m_CollisionTriangles.clear();
    m_CollisionVertexCount = 0;
    // The cached skin tables described the old skin.
    ClearSkinCache();
    SetChannelsDirty(true, true);
    MarkPhysicsDataStale();
}

// ---- Skinning

void Mesh::ClearSkinCache()
{
    // Has to be called wherever m_Skin is replaced or resized: the getters take a non-empty table,
    // or a maximum of 0 or more, as up to date.
    m_CachedBones1.clear();
    m_CachedBones2.clear();
    m_MaxBoneIndex = -1;
    m_MinBoneIndex = 0;
}

const void* Mesh::GetBoneInfluences(int kind)
{
    // The element type behind the returned pointer depends on `kind`, so the caller must cast to
    // match. The pointer refers to the mesh's own arrays and holds only until the skin changes or
    // the cache is cleared.
    if (m_Skin.empty())
        return nullptr;
    switch (kind)
    {
    case kOneBone:
        if (m_CachedBones1.empty())
        {
            m_CachedBones1.resize(m_Skin.size());
            // Takes the bone in slot 0 and ignores the weights.
            for (size_t v = 0; v < m_Skin.size(); ++v)
                m_CachedBones1[v] = m_Skin[v].boneIndex[0];
        }
        return m_CachedBones1.data();
    case kTwoBones:
        if (m_CachedBones2.empty())
        {
            m_CachedBones2.resize(m_Skin.size());
            for (size_t v = 0; v < m_Skin.size(); ++v)
            {
                const BoneInfluence& in = m_Skin[v];
                // Dropping slots 2 and 3 can leave a total below 1, so the two kept weights are
                // scaled to add up to 1 again: 0.5 and 0.25 become 2/3 and 1/3.
                const float sum = in.weight[0] + in.weight[1];
                BoneInfluence2& out = m_CachedBones2[v];
                out.weight[0] = in.weight[0] / sum;
                out.weight[1] = in.weight[1] / sum;
                out.boneIndex[0] = in.boneIndex[0];
                out.boneIndex[1] = in.boneIndex[1];
            }
        }
        return m_CachedBones2.data();
    case kFourBones: return m_Skin.data();
    default: return nullptr;
    }
}

// ---- Drawing

VBO* Mesh::PrepareVBO(uint32_t requested, uint32_t& missing)
{
    // On this path `missing` is not written, so a caller must look at the returned pointer before
    // it uses the mask.
    if (m_IndexBuffer.empty() || !m_VBO)
        return nullptr;
    // Channels once put in the buffer stay in it. If one draw asks for normals and the next for a
    // UV set, the buffer ends up with both, and alternating between the two draws causes no
    // further uploads.
    const uint32_t wanted = requested | m_ChannelsInVBO;
    if (!m_VerticesDirty && !m_IndicesDirty && wanted == m_ChannelsInVBO && !m_VBO->IsVertexBufferLost())
    {
        // The mask from the last fill still holds, since changing a channel sets a dirty flag and
        // leads to a new fill.
        missing = requested & m_MissingChannels;
        return m_VBO;
    }

    VertexBufferData data;
    const uint32_t missingMask = FillVertexBufferData(wanted, data);

    // Vertices are sent again also when the channel set grew or the device lost the buffer;
    // indices only when they were changed.
    if (m_VerticesDirty || wanted != m_ChannelsInVBO || m_VBO->IsVertexBufferLost())
        m_VBO->UpdateVertexData(data);
    if (m_IndicesDirty)
        m_VBO->UpdateIndexData(data);

    // Channels that were asked for but absent are recorded as well, so they do not force a new
    // fill on each call. Setting one later marks the vertices dirty, and that brings it in.
    m_ChannelsInVBO = wanted;
    m_VerticesDirty = false;
    m_IndicesDirty = false;
    m_MissingChannels = missingMask;
    missing = requested & missingMask;
    return m_VBO;
}

uint32_t Mesh::FillVertexBufferData(uint32_t wanted, VertexBufferData& data)
{
    uint32_t missingMask = 0;
    // Each channel that is wanted ends up either as a pointer in `data` or as a bit in the missing
    // mask. The pointers refer to the mesh's own arrays, so `data` is usable only until one of
    // them changes.
    auto bind = [&](int channel, const void* array, bool present) {
        if ((wanted & ChannelBit(channel)) == 0)
            return;
        if (present)
            data.channels[channel] = const_cast<void*>(array);
        else
            missingMask |= ChannelBit(channel);
    };
    bind(kVertexChannelVertex, m_Vertices.data(), !m_Vertices.empty());
    bind(kVertexChannelNormal, m_Normals.data(), !m_Normals.empty());
    bind(kVertexChannelTexCoord0, m_UV.data(), !m_UV.empty());
    bind(kVertexChannelTangent, m_Tangents.data(), !m_Tangents.empty());
    // The second set falls back to the first.
    if (!m_UV1.empty())
        bind(kVertexChannelTexCoord1, m_UV1.data(), true);
    else
        bind(kVertexChannelTexCoord1, m_UV.data(), !m_UV.empty());
    // Passes that read colours get white rather than nothing.
    if ((wanted & ChannelBit(kVertexChannelColor)) && m_Colors.empty())
        m_Colors.assign(m_Vertices.size(), ColorRGBA32(255, 255, 255, 255));
    // Bound only after the white fill above, which may allocate the array. The white colours
    // remain in m_Colors, so from then on the mesh counts as having them. Without vertices the
    // array stays empty and the channel is reported missing.
    bind(kVertexChannelColor, m_Colors.data(), !m_Colors.empty());

    data.vertexCount = int32_t(m_Vertices.size());
    data.indices.indices = m_IndexBuffer.data();
    data.indices.bytesPerIndex = GetIndexSize();
    data.indices.count = int32_t(GetTotalIndexCount());
    return missingMask;
}

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    const size_t n = source.m_Vertices.size();
    m_Vertices.resize(n);
    // Positions are transformed as points, while normals and tangents below go through the 3x3
    // part only and so ignore translation.
    for (size_t i = 0; i < n; ++i)
        m_Vertices[i] = matrix.MultiplyPoint3(source.m_Vertices[i]);

    Matrix3x3f normalMatrix(matrix);
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. With
    // scale (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0) before normalising, which is still
    // at right angles to the surface direction (1, -1, 0), now (2, -1, 0).
    normalMatrix.InvertTranspose();
    m_Normals.resize(source.m_Normals.size());
    for (size_t i = 0; i < m_Normals.size(); ++i)
        m_Normals[i] = NormalizeSafeVector3(normalMatrix.MultiplyVector3(source.m_Normals[i]));
    m_Tangents.resize(source.m_Tangents.size());
    for (size_t i = 0; i < m_Tangents.size(); ++i)
    {
        const Vector4f& t = source.m_Tangents[i];
        const Vector3f xyz = NormalizeSafeVector3(normalMatrix.MultiplyVector3(Vector3f(t.x, t.y, t.z)));
        // Only the direction is transformed and normalised; w is passed on unchanged.
        m_Tangents[i] = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
    }

    // The index width, the bytes and the submeshes belong together: firstByte is a byte offset and
    // the buffer can be read only with the right width, so all three are copied.
    m_Use16BitIndices = source.m_Use16BitIndices;
    m_IndexBuffer = source.m_IndexBuffer;
    m_SubMeshes = source.m_SubMeshes;
    m_Skin = source.m_Skin;
    m_UV = source.m_UV;
    m_UV1 = source.m_UV1;
    m_Colors = source.m_Colors;
    m_LocalAABB = source.m_LocalAABB;
    m_CollisionVertexCount = source.m_CollisionVertexCount;
    m_CollisionTriangles = source.m_CollisionTriangles;

    // The skin and the arrays behind the vertex buffer and physics meshes have been replaced, so
    // everything derived from the old ones is dropped or marked for renewal.
    ClearSkinCache();
    SetChannelsDirty(true, true);
    MarkPhysicsDataStale();
}
