/*
 * Joins one chosen submesh from each of several source meshes into a single output mesh, with
 * 16-bit indices. A first pass over the entries gathers totals and the channels present and
 * decides between strips and triangle lists; a second one converts to lists where needed. Those
 * passes also make the checks that can fail, so a rejected call leaves the output's geometry as it
 * was. The output is then cleared and sized once, and two further loops fill the channels and the
 * indices. These loops must walk the entries in the same order, since each rebuilds the running
 * vertex offset for itself.
 */
#include "Runtime/Filters/Mesh/MeshCombiner.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/TriStripper.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kMeshCombinerSourceFile = "Runtime/Filters/Mesh/MeshCombiner";

void LogCombineError(const std::string& message)
{
    LogMessageString(message, 0, kMeshCombinerSourceFile, 0, kLogEngineError, 0, 0);
}

// The entry matrix's 3x3 part with each column divided by its length: scale
// comes off, rotation and shear stay. The results are not renormalised.
struct DirectionTransform
{
    // The normalised columns of the matrix. With an unrotated scale of (2, 3, 4) they come out as
    // the unit axes, so a normal passes through unchanged.
    Vector3f x, y, z;

    explicit DirectionTransform(const Matrix4x4f& m)
        : x(NormalizeVector3(m.GetAxisX())), y(NormalizeVector3(m.GetAxisY())), z(NormalizeVector3(m.GetAxisZ()))
    {
    }
    // Translation takes no part: a direction has no position, so only the three columns weighted
    // by v are summed.
    Vector3f Apply(const Vector3f& v) const { return x * v.x + y * v.y + z * v.z; }
};

// One source's indices as written into the output, before the offset.
uint32_t SourceIndex(const Mesh& mesh, const SubMesh& sub, size_t i)
{
    // firstByte is in bytes while i counts indices, so i is scaled by the source's own index width
    // below. Nothing checks i here; callers keep it below sub.indexCount.
    const uint8_t* data = mesh.GetIndexBuffer().data() + sub.firstByte;
    if (mesh.Uses16BitIndices())
    {
        uint16_t value;
        std::memcpy(&value, data + i * 2, sizeof(value));
        return value;
    }
    uint32_t value;
    std::memcpy(&value, data + i * 4, sizeof(value));
    return value;
}

// GetSubMeshFull indexes its vector unchecked, so this test has to come before it.
bool InRange(const Mesh& mesh, int subMesh)
{
    return subMesh >= 0 && subMesh < mesh.GetSubMeshCount();
}
} // namespace

// Only the chosen submesh supplies indices, but all vertices and collision triangles of its mesh
// are copied, so a mesh listed twice for two submeshes has its vertices stored twice. Entries with
// a null mesh are skipped in every loop. Without useTransforms the entry matrices have no effect
// on the result.
void MeshCombiner::CombineMeshes(const std::vector<MeshCombineEntry>& entries, Mesh& output, bool mergeSubMeshes,
                                 bool useTransforms)
{
    output.ClearSkinCache();

    // First pass: channels present, totals, and whether everything stays a strip.
    bool hasNormals = false, hasTangents = false, hasUV = false, hasUV1 = false, hasColors = false, hasSkin = false;
    size_t vertexTotal = 0, collisionTotal = 0, bindPoseTotal = 0, stripTotal = 0;
    int entryCount = 0;
    // Holds until one entry turns out to be a list. From then on every entry is written as a list,
    // even when the submeshes stay separate.
    bool allStrips = true;
    for (const MeshCombineEntry& entry : entries)
    {
        const Mesh* mesh = entry.mesh;
        if (!mesh)
            continue;
        // The output is cleared before the sources are read, so a source that is also the output
        // would lose its data.
        if (mesh == &output)
        {
            LogCombineError("Output mesh can't be the same as one of the input meshes!");
            return;
        }
        hasNormals = hasNormals || !mesh->GetNormals().empty();
        hasTangents = hasTangents || !mesh->GetTangents().empty();
        hasUV = hasUV || !mesh->GetUV().empty();
        hasUV1 = hasUV1 || !mesh->GetUV1().empty();
        hasColors = hasColors || !mesh->GetColors().empty();
        // Bind poses are counted only for meshes that have both skin and poses. The copy loop
        // applies the same test, so the space reserved here matches what is written there.
        if (!mesh->GetSkin().empty() && !mesh->GetBindPoses().empty())
        {
            hasSkin = true;
            bindPoseTotal += mesh->GetBindPoses().size();
        }
        vertexTotal += size_t(mesh->GetVertexCount());
        collisionTotal += mesh->GetCollisionTriangles().size();
        ++entryCount;
        // Once a list has been seen the range check here stops; the list pass below then checks
        // every entry, including those already passed.
        if (allStrips)
        {
            if (!InRange(*mesh, entry.subMeshIndex))
            {
                LogCombineError(FormatString("Submesh index out of range: %d!", entry.subMeshIndex));
                return;
            }
            const SubMesh& sub = mesh->GetSubMeshFull(entry.subMeshIndex);
            // The extra 2 or 3 indices are the join written in front of a strip that follows
            // another. Strips of 5 and 4 indices need 5 + 3 + 4 = 12. This sum must agree with the
            // index loop below, which writes into the buffer without a bounds check.
            if (!sub.IsStrip())
                allStrips = false;
            else if (sub.indexCount > 0)
                stripTotal += sub.indexCount + (stripTotal == 0 ? 0 : (stripTotal % 2 != 0 ? 3 : 2));
        }
    }

    // Second pass for lists: strips become triangle lists.
    std::vector<std::vector<uint32_t>> scratch;
    size_t listTotal = 0;
    if (!allStrips)
    {
        // One slot per entry, null ones included, so that scratch[e] and entries[e] always belong
        // together.
        scratch.resize(entries.size());
        for (size_t e = 0; e < entries.size(); ++e)
        {
            const Mesh* mesh = entries[e].mesh;
            if (!mesh)
                continue;
            if (!InRange(*mesh, entries[e].subMeshIndex))
            {
                LogCombineError("Submesh index out of range!");
                return;
            }
            mesh->GetTriangles(scratch[e], entries[e].subMeshIndex);
            listTotal += scratch[e].size();
        }
    }

    // The output's indices are 16-bit: the last vertex must be addressable.
    if (vertexTotal > 65536)
    {
        LogCombineError(
            FormatString("Combined mesh would have %zu vertices; 16-bit indices address at most 65536.", vertexTotal));
        return;
    }

    // Sources and sizes have been accepted by now; from here on the old contents of the output are
    // gone.
    output.Clear();
    output.m_Use16BitIndices = 1;
    // Separate submeshes are counted by non-null entries, so null entries leave no gaps in the
    // numbering.
    output.m_SubMeshes.assign(mergeSubMeshes ? 1 : size_t(entryCount), SubMesh());

    const size_t indexTotal = allStrips ? stripTotal : listTotal;
    output.m_Vertices.resize(vertexTotal);
    output.m_CollisionTriangles.resize(collisionTotal);
    // Two bytes per index, whatever width the sources use.
    output.m_IndexBuffer.resize(indexTotal * 2);
    if (mergeSubMeshes)
    {
        SubMesh& merged = output.m_SubMeshes[0];
        // A merged strip gets its triangle count at the end, because it is counted from the
        // written indices. For a list it is known already: 12 indices are 4 triangles.
        merged.indexCount = uint32_t(indexTotal);
        merged.topology = allStrips ? 1 : 0;
        if (!allStrips)
            merged.triangleCount = uint32_t(indexTotal / 3);
    }
    if (hasNormals)
        output.m_Normals.resize(vertexTotal);
    if (hasTangents)
        output.m_Tangents.resize(vertexTotal);
    if (hasUV)
        output.m_UV.resize(vertexTotal);
    if (hasUV1)
        output.m_UV1.resize(vertexTotal);
    if (hasColors)
        output.m_Colors.resize(vertexTotal);
    if (hasSkin)
    {
        output.m_Skin.resize(vertexTotal);
        output.m_BindPose.resize(bindPoseTotal);
    }

    // Channels, each entry at its vertex offset.
    size_t vertexOffset = 0, bindPoseOffset = 0;
    for (const MeshCombineEntry& entry : entries)
    {
        const Mesh* mesh = entry.mesh;
        if (!mesh)
            continue;
        const size_t count = size_t(mesh->GetVertexCount());
        const DirectionTransform directions(entry.transform);
        if (useTransforms)
            entry.transform.TransformPoints(mesh->GetVertices().data(), &output.m_Vertices[vertexOffset], count);
        else
            std::copy_n(mesh->GetVertices().begin(), count, output.m_Vertices.begin() + long(vertexOffset));

        // A channel that any source has must cover all output vertices, so sources without it are
        // given a fixed value: up for normals, +X with w = 1 for tangents.
        if (hasNormals)
        {
            const std::vector<Vector3f>& normals = mesh->GetNormals();
            for (size_t v = 0; v < count; ++v)
            {
                Vector3f& out = output.m_Normals[vertexOffset + v];
                if (normals.empty())
                    out = Vector3f(0, 1, 0);
                else
                    out = useTransforms ? directions.Apply(normals[v]) : normals[v];
            }
        }
        if (hasTangents)
        {
            const std::vector<Vector4f>& tangents = mesh->GetTangents();
            for (size_t v = 0; v < count; ++v)
            {
                Vector4f& out = output.m_Tangents[vertexOffset + v];
                if (tangents.empty())
                {
                    out = Vector4f(1, 0, 0, 1);
                }
                else if (useTransforms)
                {
                    const Vector4f& t = tangents[v];
                    const Vector3f xyz = directions.Apply(Vector3f(t.x, t.y, t.z));
                    // w is not part of the direction, so it is carried over as it is.
                    out = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
                }
                else
                {
                    out = tangents[v];
                }
            }
        }
        // Fills this entry's stretch of a channel that needs no transform, from the source or, if
        // the source lacks it, with the constant.
        const auto copyOrFill = [&](auto& destination, const auto& source, const auto& fill) {
            for (size_t v = 0; v < count; ++v)
                destination[vertexOffset + v] = source.empty() ? fill : source[v];
        };
        if (hasUV)
            copyOrFill(output.m_UV, mesh->GetUV(), Vector2f(0, 0));
        if (hasUV1)
            copyOrFill(output.m_UV1, mesh->GetUV1(), Vector2f(0, 0));
        if (hasColors)
            copyOrFill(output.m_Colors, mesh->GetColors(), ColorRGBA32(255, 255, 255, 255));
        if (hasSkin)
        {
            const std::vector<BoneInfluence>& skin = mesh->GetSkin();
            for (size_t v = 0; v < count; ++v)
            {
                BoneInfluence influence;
                if (!skin.empty())
                {
                    // Bone indices refer to the mesh's own bind poses, so they move by the number
                    // of poses placed before them. If earlier entries brought 3 poses, bone 1
                    // becomes bone 4. The copy in influence keeps the source untouched.
                    influence = skin[v];
                    for (int32_t& bone : influence.boneIndex)
                        bone += int32_t(bindPoseOffset);
                }
                output.m_Skin[vertexOffset + v] = influence;
            }
            const std::vector<Matrix4x4f>& poses = mesh->GetBindPoses();
            if (!skin.empty() && !poses.empty())
            {
                std::copy(poses.begin(), poses.end(), output.m_BindPose.begin() + long(bindPoseOffset));
                // Advanced after the vertices of this entry were shifted, so the new offset
                // applies from the next entry on.
                bindPoseOffset += poses.size();
            }
        }
        vertexOffset += count;
    }

    // Indices and collision triangles, offset by each entry's first vertex.
    uint16_t* indices = reinterpret_cast<uint16_t*>(output.m_IndexBuffer.data());
    size_t written = 0, collisionWritten = 0;
    uint32_t largestCollisionIndex = 0;
    bool anyCollision = false;
    vertexOffset = 0;
    size_t subMesh = 0;
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const Mesh* mesh = entries[e].mesh;
        if (!mesh)
            continue;
        const size_t count = size_t(mesh->GetVertexCount());
        // Narrowing to 16 bits loses nothing for indices within their source: with at most 65536
        // vertices in total, the largest sum is 65535.
        const auto put = [&](uint32_t index) { indices[written++] = uint16_t(index + vertexOffset); };
        if (allStrips)
        {
            const SubMesh& sub = mesh->GetSubMeshFull(entries[e].subMeshIndex);
            // An empty strip writes nothing, not even the join: the first
            // pass reserved no room for one.
            if (sub.indexCount > 0 && written > 0)
            {
                // Taken before the join is written, since written changes below. The last index
                // and the new strip's first are repeated, giving triangles without area between
                // the strips. Winding alternates along a strip, so the new one must start at an
                // even position: after 4 indices, 2 more start it at 6; after 5, 3 more start it
                // at 8.
                const bool odd = written % 2 != 0;
                indices[written] = indices[written - 1];
                ++written;
                put(SourceIndex(*mesh, sub, 0));
                if (odd)
                    put(SourceIndex(*mesh, sub, 0));
            }
            // Taken after the join, so a separate submesh covers its own strip and leaves the join
            // indices out.
            const size_t start = written;
            for (size_t i = 0; i < sub.indexCount; ++i)
                put(SourceIndex(*mesh, sub, i));
            if (!mergeSubMeshes)
            {
                SubMesh& out = output.m_SubMeshes[subMesh];
                out.firstByte = uint32_t(start * 2);
                out.indexCount = sub.indexCount;
                out.topology = 1;
                out.triangleCount = uint32_t(CountStripTriangles16(indices + start, sub.indexCount));
                out.firstVertex = uint32_t(vertexOffset);
                // The range spans all vertices of the entry, not just those the submesh uses.
                out.vertexCount = uint32_t(count);
            }
        }
        else
        {
            const size_t start = written;
            for (uint32_t index : scratch[e])
                put(index);
            if (!mergeSubMeshes)
            {
                SubMesh& out = output.m_SubMeshes[subMesh];
                out.firstByte = uint32_t(start * 2);
                out.indexCount = uint32_t(scratch[e].size());
                out.topology = 0;
                out.triangleCount = uint32_t(scratch[e].size() / 3);
                out.firstVertex = uint32_t(vertexOffset);
                out.vertexCount = uint32_t(count);
            }
        }
        for (uint32_t index : mesh->GetCollisionTriangles())
        {
            // Collision indices stay 32-bit and take the same vertex offset as the drawn ones.
            const uint32_t shifted = index + uint32_t(vertexOffset);
            output.m_CollisionTriangles[collisionWritten++] = shifted;
            largestCollisionIndex = std::max(largestCollisionIndex, shifted);
            anyCollision = true;
        }
        vertexOffset += count;
        // Counts only entries with a mesh, unlike e, to match how m_SubMeshes was sized.
        ++subMesh;
    }
    // One past the highest index used, not the number of distinct vertices: a highest index of 11
    // gives 12. Without collision triangles it is 0, which anyCollision tells apart from a highest
    // index of 0.
    output.m_CollisionVertexCount = anyCollision ? int32_t(largestCollisionIndex + 1) : 0;

    if (mergeSubMeshes)
    {
        SubMesh& merged = output.m_SubMeshes[0];
        merged.firstVertex = 0;
        merged.vertexCount = uint32_t(vertexTotal);
        if (allStrips)
            merged.triangleCount = uint32_t(CountStripTriangles16(indices, indexTotal));
    }

    scratch.clear();
    // The skin was written directly into the member, so bone data cached from an earlier skin must
    // be dropped.
    output.ClearSkinCache();
    // Direct writes to the arrays mark nothing, so without this the vertex buffer would not be
    // refreshed and users would not hear of the change.
    output.SetChannelsDirty(true, true);
    // Clear leaves the previous bounds in place, so they have to be computed again from the new
    // vertices.
    output.RecalculateBounds();
}
