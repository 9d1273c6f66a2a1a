// The kit's meshes: cooking into our stored format, and kit triangle and
// convex meshes made back from it.

#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsKitBullet.h"
#include "Runtime/Dynamics/PhysicsKitMeshImpl.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kCookedTag = 0x4D434B56u; // "VKCM"
constexpr uint32_t kCookedVersion = 1;
constexpr uint32_t kKindTriangles = 1;
constexpr uint32_t kKindConvex = 2;
constexpr uint32_t kTreeAlignment = 16;

struct CookedHeader
{
    uint32_t tag = kCookedTag;
    uint32_t version = kCookedVersion;
    uint32_t kind = 0;
    uint32_t flipNormals = 0;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
};
std::atomic<void (*)(bool)> gCookObserver{nullptr};

bool CookDone(bool convex, const MemoryStream& stream)
{
    if (stream.hasFailed())
        return false;
    if (void (*observer)(bool) = gCookObserver.load(std::memory_order_acquire))
        observer(convex);
    return true;
}

static_assert(sizeof(CookedHeader) == 24, "the stored header is six words");
static_assert(sizeof(Vector3f) == 12, "points are stored as three floats");

bool IsFinitePoint(const Vector3f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool CheckCookInput(const KitCookDesc& desc, bool needTriangles)
{
    if (!desc.points || desc.numVertices == 0)
        return false;
    for (uint32_t i = 0; i < desc.numVertices; ++i)
        if (!IsFinitePoint(desc.points[i]))
            return false;
    if (!needTriangles)
        return true;
    if (!desc.triangles || desc.numTriangles == 0)
        return false;
    const size_t indexCount = size_t(desc.numTriangles) * 3;
    for (size_t i = 0; i < indexCount; ++i)
        if (desc.triangles[i] >= desc.numVertices)
            return false;
    return true;
}

btIndexedMesh IndexedMesh(const Vector3f* points, uint32_t numVertices, const uint32_t* triangles,
                          uint32_t numTriangles)
{
    btIndexedMesh mesh;
    mesh.m_numTriangles = static_cast<int>(numTriangles);
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(triangles);
    mesh.m_triangleIndexStride = 3 * sizeof(uint32_t);
    mesh.m_numVertices = static_cast<int>(numVertices);
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(points);
    mesh.m_vertexStride = sizeof(Vector3f);
    mesh.m_indexType = PHY_INTEGER;
    mesh.m_vertexType = PHY_FLOAT;
    return mesh;
}

uint32_t PaddingAt(uint32_t offset)
{
    return (kTreeAlignment - offset % kTreeAlignment) % kTreeAlignment;
}

struct AlignedBlock
{
    explicit AlignedBlock(size_t size) : data(btAlignedAlloc(size, kTreeAlignment)) {}
    ~AlignedBlock() { btAlignedFree(data); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    void* Release()
    {
        void* out = data;
        data = nullptr;
        return out;
    }
    void* data;
};

// Bullet's tree with its leaf array given room for every triangle before
// the build fills it one leaf at a time: grown by doubling instead, it
// leaves freed blocks of about twice its size behind in the heap.
struct LeafReservedTree : btOptimizedBvh
{
    void ReserveLeaves(int count) { m_quantizedLeafNodes.reserve(count); }
};

// The tree's stored form at `out`, every byte written: the tree object's
// own padding is zeroed first, since Bullet writes only its fields there.
bool SerializeTree(btOptimizedBvh& tree, uint8_t* out, uint32_t treeSize)
{
    if (reinterpret_cast<uintptr_t>(out) % kTreeAlignment == 0)
    {
        std::memset(out, 0, std::min<size_t>(treeSize, sizeof(btQuantizedBvh)));
        return tree.serializeInPlace(out, treeSize, false);
    }
    AlignedBlock block{treeSize};
    if (!block.data)
        return false;
    std::memset(block.data, 0, std::min<size_t>(treeSize, sizeof(btQuantizedBvh)));
    if (!tree.serializeInPlace(block.data, treeSize, false))
        return false;
    std::memcpy(out, block.data, treeSize);
    return true;
}

// The hull's faces as outward triangles over its vertices.
void HullTriangles(const btConvexHullComputer& hull, std::vector<uint32_t>& triangles)
{
    triangles.clear();
    btVector3 centre(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i)
        centre += hull.vertices[i];
    if (hull.vertices.size() > 0)
        centre /= btScalar(hull.vertices.size());
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const int a = first->getSourceVertex();
        int b = first->getTargetVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        int c = edge->getTargetVertex();
        // A face has at most as many corners as the hull has vertices.
        for (int guard = 0; c != a && guard < hull.vertices.size(); ++guard)
        {
            const btVector3& pa = hull.vertices[a];
            const btVector3 normal = (hull.vertices[b] - pa).cross(hull.vertices[c] - pa);
            const btVector3 middle = (pa + hull.vertices[b] + hull.vertices[c]) / 3;
            const bool outward = normal.dot(middle - centre) >= 0;
            triangles.push_back(uint32_t(a));
            triangles.push_back(uint32_t(outward ? b : c));
            triangles.push_back(uint32_t(outward ? c : b));
            b = c;
            edge = edge->getNextEdgeOfFace();
            c = edge->getTargetVertex();
        }
    }
}

// Reads what a stream's writer put in it, never past the bytes written.
struct CookedReader
{
    explicit CookedReader(const MemoryStream& stream)
        : data(stream.getBuffer()), size(stream.getBuffer() ? stream.getWritePosition() : 0)
    {
    }
    bool Read(void* out, size_t length)
    {
        if (length > size - position)
            return false;
        if (length)
            std::memcpy(out, data + position, length);
        position += length;
        return true;
    }
    bool Skip(size_t length)
    {
        if (length > size - position)
            return false;
        position += length;
        return true;
    }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Header, points and triangles of a stored mesh of `kind`, every count and
// index checked against the bytes and the vertex count.
bool ReadCookedArrays(CookedReader& reader, uint32_t kind, CookedHeader& header, std::vector<Vector3f>& points,
                      std::vector<uint32_t>& triangles)
{
    if (!reader.Read(&header, sizeof(header)) || header.tag != kCookedTag || header.version != kCookedVersion ||
        header.kind != kind || header.vertexCount == 0)
        return false;
    const size_t left = reader.size - reader.position;
    const uint64_t pointBytes = uint64_t(header.vertexCount) * sizeof(Vector3f);
    const uint64_t triangleBytes = uint64_t(header.triangleCount) * 3 * sizeof(uint32_t);
    if (pointBytes + triangleBytes > left)
        return false;
    // Straight from the stream's bytes: no cleared copy first.
    const auto* pointData = reinterpret_cast<const Vector3f*>(reader.data + reader.position);
    points.assign(pointData, pointData + header.vertexCount);
    reader.position += size_t(pointBytes);
    const auto* indexData = reinterpret_cast<const uint32_t*>(reader.data + reader.position);
    triangles.assign(indexData, indexData + size_t(header.triangleCount) * 3);
    reader.position += size_t(triangleBytes);
    for (const Vector3f& point : points)
        if (!IsFinitePoint(point))
            return false;
    for (uint32_t index : triangles)
        if (index >= header.vertexCount)
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Cooking

bool KitCookTriangleMesh(const KitCookDesc& desc, MemoryStream& stream)
{
    if (!CheckCookInput(desc, true) || desc.numTriangles > 0x7FFFFFFFu / 3)
        return false;
    const size_t indexCount = size_t(desc.numTriangles) * 3;
    const bool flip = (desc.flags & kKitCookFlipNormals) != 0;

    // The tree over the arrays given: a triangle's box does not depend on
    // its winding, so it is also the tree over the flipped triangles stored.
    btTriangleIndexVertexArray arrays;
    arrays.addIndexedMesh(IndexedMesh(desc.points, desc.numVertices, desc.triangles, desc.numTriangles), PHY_INTEGER);
    btVector3 aabbMin;
    btVector3 aabbMax;
    arrays.calculateAabbBruteForce(aabbMin, aabbMax);
    LeafReservedTree tree;
    tree.ReserveLeaves(static_cast<int>(desc.numTriangles));
    tree.build(&arrays, true, aabbMin, aabbMax);
    const uint32_t treeSize = tree.calculateSerializeBufferSize();

    CookedHeader header;
    header.kind = kKindTriangles;
    header.flipNormals = flip ? 1 : 0;
    header.vertexCount = desc.numVertices;
    header.triangleCount = desc.numTriangles;
    const uint64_t pointBytes = uint64_t(desc.numVertices) * sizeof(Vector3f);
    const uint64_t triangleBytes = uint64_t(indexCount) * sizeof(uint32_t);
    const uint64_t treeOffset = sizeof(header) + pointBytes + triangleBytes + sizeof(uint32_t);
    const uint64_t alignedTreeOffset = (treeOffset + kTreeAlignment - 1) / kTreeAlignment * kTreeAlignment;
    const uint64_t recordBytes = alignedTreeOffset + treeSize;
    if (recordBytes > 0xFFFFFFFFu)
        return false;
    // The whole record written once, straight into the stream; the tree is
    // serialized at its aligned offset there when that lands on an aligned
    // address (a stream that owns its buffer from the start), else in an
    // aligned block of its own and copied.
    bool written = false;
    stream.storeInPlace(uint32_t(recordBytes), [&](uint8_t* bytes) {
        std::memcpy(bytes, &header, sizeof(header));
        std::memcpy(bytes + sizeof(header), desc.points, size_t(pointBytes));
        uint8_t* storedTriangles = bytes + sizeof(header) + pointBytes;
        if (flip)
            for (size_t i = 0; i < indexCount; i += 3)
            {
                const uint32_t swapped[3] = {desc.triangles[i], desc.triangles[i + 2], desc.triangles[i + 1]};
                std::memcpy(storedTriangles + i * sizeof(uint32_t), swapped, sizeof(swapped));
            }
        else
            std::memcpy(storedTriangles, desc.triangles, size_t(triangleBytes));
        std::memcpy(bytes + treeOffset - sizeof(uint32_t), &treeSize, sizeof(uint32_t));
        std::memset(bytes + treeOffset, 0, size_t(alignedTreeOffset - treeOffset));
        written = SerializeTree(tree, bytes + alignedTreeOffset, treeSize);
        return written;
    });
    if (!written)
        return false;
    return CookDone(false, stream);
}

bool KitCookConvexMesh(const KitCookDesc& desc, MemoryStream& stream)
{
    if (!CheckCookInput(desc, false) || desc.numVertices > 0x7FFFFFFFu)
        return false;
    btConvexHullComputer hull;
    if (hull.compute(&desc.points[0].x, sizeof(Vector3f), int(desc.numVertices), 0, 0) < 0 || hull.vertices.size() == 0)
        return false;
    if (uint32_t(hull.vertices.size()) > kKitMaxHullVertices)
    {
        // Too many corners: keep the hull's extreme vertex in each of 256
        // directions spread evenly over the sphere, and take the hull of those.
        std::vector<btVector3> kept;
        constexpr float kGoldenAngle = 2.39996323f;
        for (uint32_t d = 0; d < kKitMaxHullVertices; ++d)
        {
            const float y = 1.0f - 2.0f * (float(d) + 0.5f) / float(kKitMaxHullVertices);
            const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
            const btVector3 direction(r * std::cos(kGoldenAngle * float(d)), y, r * std::sin(kGoldenAngle * float(d)));
            int best = 0;
            for (int i = 1; i < hull.vertices.size(); ++i)
                if (hull.vertices[i].dot(direction) > hull.vertices[best].dot(direction))
                    best = i;
            if (std::find(kept.begin(), kept.end(), hull.vertices[best]) == kept.end())
                kept.push_back(hull.vertices[best]);
        }
        std::vector<float> coordinates;
        for (const btVector3& v : kept)
            coordinates.insert(coordinates.end(), {v.x(), v.y(), v.z()});
        if (hull.compute(coordinates.data(), 3 * sizeof(float), int(kept.size()), 0, 0) < 0 ||
            hull.vertices.size() == 0)
            return false;
    }

    std::vector<Vector3f> points;
    points.reserve(size_t(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i)
        points.emplace_back(hull.vertices[i].x(), hull.vertices[i].y(), hull.vertices[i].z());
    std::vector<uint32_t> triangles;
    HullTriangles(hull, triangles);
    const bool flip = (desc.flags & kKitCookFlipNormals) != 0;
    if (flip)
        for (size_t i = 0; i < triangles.size(); i += 3)
            std::swap(triangles[i + 1], triangles[i + 2]);

    CookedHeader header;
    header.kind = kKindConvex;
    header.flipNormals = flip ? 1 : 0;
    header.vertexCount = uint32_t(points.size());
    header.triangleCount = uint32_t(triangles.size() / 3);
    stream.storeBuffer(&header, sizeof(header));
    stream.storeBuffer(points.data(), uint32_t(points.size() * sizeof(Vector3f)));
    stream.storeBuffer(triangles.data(), uint32_t(triangles.size() * sizeof(uint32_t)));
    return CookDone(true, stream);
}

// ---------------------------------------------------------------------------
// Kit meshes

void KitTriangleMesh::Impl::EnsureEdgeInfo()
{
    if (edgeInfo)
        return;
    edgeInfo = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(shape.get(), edgeInfo.get());
}

KitTriangleMesh::KitTriangleMesh() : m_Impl(new Impl())
{
}

namespace
{
// Bullet rebuilds a stored tree in place as its base class and the shape
// takes it as the derived one, which adds no data: Bullet's own way of
// restoring a shape's tree, and a cast the vptr check cannot follow.
__attribute__((no_sanitize("vptr"))) btOptimizedBvh* AsOptimizedBvh(btQuantizedBvh* tree)
{
    return static_cast<btOptimizedBvh*>(tree);
}
} // namespace

KitTriangleMesh::~KitTriangleMesh()
{
    // The shape first: it reads the tree and the arrays until it goes.
    m_Impl->shape.reset();
    m_Impl->edgeInfo.reset();
    if (m_Impl->tree)
        m_Impl->tree->~btQuantizedBvh();
    btAlignedFree(m_Impl->treeBlock);
    std::free(m_Impl->streamBuffer);
    m_Impl->arrays.reset();
}

bool KitTriangleMesh::hasEdgeInfo() const
{
    return m_Impl->edgeInfo != nullptr;
}

KitTriangleMesh* KitSDK::createTriangleMesh(const MemoryStream& stream)
{
    return MakeTriangleMesh(stream, nullptr);
}

KitTriangleMesh* KitSDK::adoptTriangleMesh(MemoryStream& stream)
{
    return MakeTriangleMesh(stream, &stream);
}

KitTriangleMesh* KitSDK::MakeTriangleMesh(const MemoryStream& stream, MemoryStream* adopted)
{
    CookedReader reader(stream);
    CookedHeader header;
    std::unique_ptr<KitTriangleMesh> mesh(new KitTriangleMesh());
    if (!ReadCookedArrays(reader, kKindTriangles, header, mesh->m_Points, mesh->m_Triangles) ||
        header.triangleCount == 0)
        return nullptr;
    uint32_t treeSize = 0;
    if (!reader.Read(&treeSize, sizeof(treeSize)) || !reader.Skip(PaddingAt(uint32_t(reader.position))) ||
        treeSize != reader.size - reader.position)
        return nullptr;

    // The tree is rebuilt in place: in the adopted stream's own buffer when
    // it lies aligned there, else in an aligned block of its own, since a
    // stream that is only read may go before the mesh.
    KitTriangleMesh::Impl& impl = mesh->impl();
    void* treeAt = nullptr;
    if (adopted && adopted->ownsBuffer() &&
        reinterpret_cast<uintptr_t>(reader.data + reader.position) % kTreeAlignment == 0)
    {
        const size_t offset = reader.position;
        impl.streamBuffer = adopted->takeBuffer();
        treeAt = static_cast<uint8_t*>(impl.streamBuffer) + offset;
    }
    else
    {
        AlignedBlock block(treeSize);
        if (!block.data || !reader.Read(block.data, treeSize))
            return nullptr;
        treeAt = impl.treeBlock = block.Release();
    }
    btQuantizedBvh* restored = btOptimizedBvh::deSerializeInPlace(treeAt, treeSize, false);
    if (!restored)
        return nullptr;
    impl.tree = restored;
    // Every leaf must name one of the stored triangles.
    if (!impl.tree->isQuantized())
        return nullptr;
    const QuantizedNodeArray& nodes = impl.tree->getQuantizedNodeArray();
    for (int i = 0; i < nodes.size(); ++i)
        if (nodes[i].isLeafNode() &&
            (nodes[i].getPartId() != 0 || uint32_t(nodes[i].getTriangleIndex()) >= header.triangleCount))
            return nullptr;

    mesh->m_FlipNormals = header.flipNormals != 0;
    impl.arrays = std::make_unique<btTriangleIndexVertexArray>();
    impl.arrays->addIndexedMesh(
        IndexedMesh(mesh->m_Points.data(), header.vertexCount, mesh->m_Triangles.data(), header.triangleCount),
        PHY_INTEGER);
    impl.shape = std::make_unique<btBvhTriangleMeshShape>(impl.arrays.get(), true, false);
    impl.shape->setOptimizedBvh(AsOptimizedBvh(impl.tree));
    m_TriangleMeshes.push_back(mesh.get());
    return mesh.release();
}

KitConvexMesh* KitSDK::createConvexMesh(const MemoryStream& stream)
{
    CookedReader reader(stream);
    CookedHeader header;
    std::unique_ptr<KitConvexMesh> mesh(new KitConvexMesh());
    // A hull is its arrays and nothing after them.
    if (!ReadCookedArrays(reader, kKindConvex, header, mesh->m_Points, mesh->m_Triangles) ||
        header.vertexCount > kKitMaxHullVertices || reader.position != reader.size)
        return nullptr;
    mesh->m_FlipNormals = header.flipNormals != 0;
    double volume = 0;
    const std::vector<Vector3f>& p = mesh->m_Points;
    for (size_t i = 0; i + 2 < mesh->m_Triangles.size(); i += 3)
    {
        const Vector3f& a = p[mesh->m_Triangles[i]];
        const Vector3f& b = p[mesh->m_Triangles[i + 1]];
        const Vector3f& c = p[mesh->m_Triangles[i + 2]];
        volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                  double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                  double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    mesh->m_Volume = float(std::fabs(volume) / 6.0);
    m_ConvexMeshes.push_back(mesh.get());
    return mesh.release();
}

void KitSDK::releaseTriangleMesh(KitTriangleMesh& mesh)
{
    KitEraseOwned(m_TriangleMeshes, mesh);
}

void KitSDK::releaseConvexMesh(KitConvexMesh& mesh)
{
    KitEraseOwned(m_ConvexMeshes, mesh);
}

void KitSDK::ReleaseAllMeshes()
{
    if (m_ReleaseListener && (!m_TriangleMeshes.empty() || !m_ConvexMeshes.empty()))
    {
        std::vector<const void*> meshes(m_TriangleMeshes.begin(), m_TriangleMeshes.end());
        meshes.insert(meshes.end(), m_ConvexMeshes.begin(), m_ConvexMeshes.end());
        m_ReleaseListener->onMeshesReleased(meshes);
    }
    for (KitTriangleMesh* mesh : m_TriangleMeshes)
        delete mesh;
    m_TriangleMeshes.clear();
    for (KitConvexMesh* mesh : m_ConvexMeshes)
        delete mesh;
    m_ConvexMeshes.clear();
}

std::unique_ptr<btCollisionShape> MakeKitMeshShape(const KitShapeDesc& desc, float margin)
{
    if (desc.type == kKitTriangleMeshShape && desc.triangleMesh)
    {
        KitTriangleMesh::Impl& impl = desc.triangleMesh->impl();
        if (desc.meshFlags & kKitMeshSmoothSphereCollisions)
            impl.EnsureEdgeInfo();
        // A shape of its own over the shared mesh, so its user data can name its collider.
        return std::make_unique<btScaledBvhTriangleMeshShape>(impl.shape.get(), btVector3(1, 1, 1));
    }
    if (desc.type == kKitConvexMeshShape && desc.convexMesh)
    {
        const std::vector<Vector3f>& points = desc.convexMesh->getPoints();
        auto hull = std::make_unique<btConvexHullShape>(&points[0].x, int(points.size()), int(sizeof(Vector3f)));
        hull->setMargin(margin);
        return hull;
    }
    return nullptr;
}

void SetKitCookObserverForTests(void (*observer)(bool convex))
{
    gCookObserver.store(observer, std::memory_order_release);
}
