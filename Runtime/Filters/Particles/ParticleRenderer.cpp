/*
 * Turns an emitter's particles into textured quads and draws them from the device's dynamic vertex
 * buffer. When updated, the renderer marks whether there is anything to draw and reports changed
 * bounds; both box queries build on one shared particle box. Drawing works out a matrix from
 * particle space to view space, sorts the emitter's own array if asked, copies its inputs into a
 * QuadSetup and fills the vertices on the CPU, so the device's view matrix is set to identity for
 * the draw, then restored. The texture frame table is built from the tile settings after loading.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/BaseAllocator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

VELTO_IMPLEMENT_CLASS(ParticleRenderer)
VELTO_IMPLEMENT_TRANSFER(ParticleRenderer)

namespace
{
// Meta flag of the settings a user tunes.
constexpr TransferMetaFlags kParticleRendererTunedSettingFlag = 0x800;
constexpr int kParticleRendererType = 4;
// Half the diagonal of a unit square: how far a quad's corner reaches.
constexpr float kHalfDiagonal = 0.70710677f;
// Below this squared speed a particle does not stretch.
constexpr float kMinStretchSpeedSqr = 1e-5f;
// Position, normal, colour, uv.
constexpr uint32_t kParticleChannels = 15;

struct ParticleVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u;
    float v;
};
// 12 bytes of position, 12 of normal, 4 of colour and 8 of uv make 36; padding or a new member
// would shift each later vertex.
static_assert(sizeof(ParticleVertex) == 36, "the dynamic buffer's stride for channels 15");

// Offsets (a, b) of corners 1 to 4 of an unrotated quad of half size h.
void QuadOffsets(float h, float (&a)[4], float (&b)[4])
{
    a[0] = -h, b[0] = h;
    a[1] = h, b[1] = h;
    a[2] = h, b[2] = -h;
    a[3] = -h, b[3] = -h;
}

// Turns the offsets clockwise by an angle in radians, with a to the right and b up: a quarter turn
// takes (-h, h) to (h, h). Both results are computed before either is stored, since each needs the
// old pair.
void RotateOffsets(float angle, float (&a)[4], float (&b)[4])
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int i = 0; i < 4; ++i)
    {
        const float ra = a[i] * c + b[i] * s;
        const float rb = -a[i] * s + b[i] * c;
        a[i] = ra;
        b[i] = rb;
    }
}

// Keys that order as the floats do, with -0 and +0 equal (the depth order
// treats them as one value).
uint32_t OrderedKey(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // A negative float's bits grow with its magnitude, so they are inverted; a positive one gets
    // the top bit to land above them. -2 becomes 0x3FFFFFFF, -1 becomes 0x407FFFFF and 1 becomes
    // 0xBF800000, in rising order.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// frame count × cycles as the Int32 the frame choice uses; NaN and
// out-of-range products would make the conversion undefined.
float FramesPerLife(int32_t frameCount, float cycles)
{
    const double product = double(frameCount) * double(cycles);
    // The negated test also catches NaN, which fails the comparison; with 0 as the result every
    // particle shows frame 0.
    if (!(product > 0.0))
        return 0.0f;
    if (product > 2147483647.0)
        return 2147483647.0f;
    return float(int32_t(product));
}

// Everything the quad loops read besides the particles, copied into the
// loop's own locals: stores through the vertex pointer could otherwise alias
// members and the matrix and force them to be read again for every vertex.
struct QuadSetup
{
    // Particle space to view space.
    Matrix4x4f m;
    // Plane axes of the horizontal and vertical modes.
    Vector3f right;
    Vector3f up;
    Vector3f cameraVelocity;
    float cameraVelocityScale;
    float lengthScale;
    float velocityScale;
    bool orthographic;
    float orthographicLimit;
    // Negative or zero, so that multiplying by a view-space depth, itself negative in front of the
    // camera, does not give a negative size limit.
    float perspectiveScale;
    const Rectf* frames;
    uint32_t frameCount;
    float framesPerLife;
};

// The matrix's three used rows as values, with MultiplyPoint3's operations.
struct PointTransform
{
    float m0, m1, m2, m4, m5, m6, m8, m9, m10, m12, m13, m14;

    explicit PointTransform(const Matrix4x4f& matrix)
    {
        const float* d = matrix.GetPtr();
        m0 = d[0], m1 = d[1], m2 = d[2], m4 = d[4], m5 = d[5], m6 = d[6];
        m8 = d[8], m9 = d[9], m10 = d[10], m12 = d[12], m13 = d[13], m14 = d[14];
    }
    Vector3f operator()(const Vector3f& v) const
    {
        return Vector3f(m0 * v.x + m4 * v.y + m8 * v.z + m12, m1 * v.x + m5 * v.y + m9 * v.z + m13,
                        m2 * v.x + m6 * v.y + m10 * v.z + m14);
    }
};

void WriteVertex(ParticleVertex* out, const Vector3f& position, ColorRGBA32 color, float u, float v)
{
    out->position.x = position.x;
    out->position.y = position.y;
    out->position.z = position.z;
    out->normal.x = 0.0f;
    out->normal.y = 0.0f;
    out->normal.z = 1.0f;
    out->color = color;
    out->u = u;
    out->v = v;
}

// Quads of particles [begin, end) in one mode (billboard, horizontal plane,
// stretched, stretched in screen space). The facing modes stop before the
// first particle with a rotation when Rotated is false: from that particle
// on, every quad goes through the rotation, as it always has. Returns where
// it stopped and advances out past the written vertices.
template <int32_t Mode, bool Rotated>
size_t BuildQuads(const QuadSetup& setup, const Particle* particles, size_t begin, size_t end, ParticleVertex*& outRef)
{
    constexpr bool kFacing = Mode == ParticleRenderer::kBillboard || Mode == ParticleRenderer::kHorizontalBillboard;
    const PointTransform transform(setup.m);
    const Vector3f right = setup.right;
    const Vector3f up = setup.up;
    const Vector3f cameraVelocity = setup.cameraVelocity * setup.cameraVelocityScale;
    const float lengthScale = setup.lengthScale;
    const float velocityScale = setup.velocityScale;
    const bool orthographic = setup.orthographic;
    const float orthographicLimit = setup.orthographicLimit;
    const float perspectiveScale = setup.perspectiveScale;
    const Rectf* const frames = setup.frames;
    const uint32_t frameCount = setup.frameCount;
    const float framesPerLife = setup.framesPerLife;
    // The size cap follows the view's width at depth z. With a far-plane width of 1000, a far clip
    // of 500 and maxParticleSize 0.25, perspectiveScale is -0.5, so at z = -10 a particle is drawn
    // at most 5 units across.
    auto limit = [=](float z) { return orthographic ? orthographicLimit : z * perspectiveScale; };

    ParticleVertex* out = outRef;
    size_t index = begin;
    for (; index < end; ++index)
    {
        const Particle& particle = particles[index];
        if constexpr (kFacing && !Rotated)
        {
            if (particle.rotation != 0.0f)
                break;
        }
        const Vector3f p = particle.position;
        const float size = particle.size;
        const ColorRGBA32 color = particle.color;

        float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
        if (frameCount > 0)
        {
            const float ratio = particle.energy / particle.startEnergy;
            // Written so a ratio that is not a number counts as 0.
            const float t = ratio > 0.0f ? std::min(ratio, 1.0f) : 0.0f;
            // Frames advance as energy runs out, and the remainder wraps them for repeated cycles.
            // With 4 frames, 2 cycles and a quarter of the energy left, 8 * 0.75 is 6, so frame 2
            // of the second cycle shows. At zero energy 8 % 4 returns to frame 0.
            const uint32_t frame = uint32_t(framesPerLife * (1.0f - t)) % frameCount;
            const Rectf rect = frames[frame];
            uMin = rect.x;
            vMin = rect.y;
            uMax = rect.x + rect.width;
            vMax = rect.y + rect.height;
        }

        Vector3f corner[4];
        if constexpr (kFacing)
        {
            const Vector3f center = transform(p);
            // A plane quad need not be parallel to the screen, so its limit is taken at the
            // farthest depth a corner could reach; under perspective that gives a larger cap than
            // the centre would.
            const float depth = Mode == ParticleRenderer::kBillboard ? center.z : center.z - kHalfDiagonal * size;
            const float h = std::min(size, limit(depth)) * 0.5f;
            float a[4], b[4];
            QuadOffsets(h, a, b);
            if constexpr (Rotated)
                RotateOffsets(particle.rotation, a, b);
            for (int i = 0; i < 4; ++i)
            {
                // Billboard offsets are added after the transform, so the quad stays parallel to
                // the screen; plane offsets are added before it, so the quad keeps its orientation
                // in particle space.
                if constexpr (Mode == ParticleRenderer::kBillboard)
                    corner[i] = center + Vector3f(a[i], b[i], 0.0f);
                else
                    corner[i] = transform(p + right * a[i] + up * b[i]);
            }
        }
        else
        {
            // Subtracted from the velocity as (camera velocity * scale), as before.
            const Vector3f relative = particle.velocity - cameraVelocity;
            const float speedSqr = SqrMagnitude(relative);
            // Multiplying the relative velocity by k gives a streak of lengthScale * size +
            // velocityScale * speed. For size 0.5, speed 10 and scales 2 and 0.1, k is 0.2 and the
            // streak 2 units. The threshold also keeps the division away from zero.
            const float k =
                speedSqr > kMinStretchSpeedSqr ? lengthScale * size / std::sqrt(speedSqr) + velocityScale : 0.0f;
            const Vector3f head = transform(p);
            if constexpr (Mode == ParticleRenderer::kStretched)
            {
                const Vector3f tail = transform(p - relative * k);
                const float h = std::min(size, limit(tail.z)) * 0.5f;
                // In view space the eye is the origin, so head is the line of sight; the cross
                // product is perpendicular to both it and the streak, and its x and y give the
                // direction of the quad's width.
                const Vector3f across = Cross(head, head - tail);
                const float lengthSqr = across.x * across.x + across.y * across.y;
                // A particle without a streak has head equal to tail and a zero cross product; the
                // scale of 0 then collapses its quad instead of dividing by zero.
                const float scale = lengthSqr > 0.0f ? h / std::sqrt(lengthSqr) : 0.0f;
                const float qx = across.x * scale;
                const float qy = across.y * scale;
                corner[0] = Vector3f(head.x + qx, head.y + qy, head.z);
                corner[1] = Vector3f(tail.x + qx, tail.y + qy, tail.z);
                corner[2] = Vector3f(tail.x - qx, tail.y - qy, tail.z);
                corner[3] = Vector3f(head.x - qx, head.y - qy, head.z);
            }
            else
            {
                const Vector3f front = transform(p + relative * k);
                const float h = std::min(size, limit(front.z)) * 0.5f;
                float dx = front.x - head.x;
                float dy = front.y - head.y;
                // Keeps the division below from zero when the streak has almost no extent on
                // screen. The substitute direction only orients the width, giving (0, h); the
                // corners still run from head to front.
                if (dx * dx + dy * dy < kMinStretchSpeedSqr)
                    dx = 1.0f, dy = 0.0f;
                const float scale = h / std::sqrt(dx * dx + dy * dy);
                const float qx = -dy * scale;
                const float qy = dx * scale;
                corner[0] = Vector3f(head.x + qx, head.y + qy, head.z);
                corner[1] = Vector3f(front.x + qx, front.y + qy, front.z);
                corner[2] = Vector3f(front.x - qx, front.y - qy, front.z);
                corner[3] = Vector3f(head.x - qx, head.y - qy, head.z);
            }
        }

        WriteVertex(out + 0, corner[0], color, uMin, vMax);
        WriteVertex(out + 1, corner[1], color, uMax, vMax);
        WriteVertex(out + 2, corner[2], color, uMax, vMin);
        WriteVertex(out + 3, corner[3], color, uMin, vMin);
        out += 4;
    }
    outRef = out;
    return index;
}

// Starts with the unrotated loop and changes to the rotating one at the first particle that needs
// it. With 100 particles and the first rotation at index 40, the first call writes 160 vertices
// and the second the other 240. Stretched modes finish in the first call, as they never stop
// early.
template <int32_t Mode>
void BuildModeQuads(const QuadSetup& setup, const Particle* particles, size_t count, ParticleVertex* out)
{
    const size_t rotatedFrom = BuildQuads<Mode, false>(setup, particles, 0, count, out);
    if (rotatedFrom < count)
        BuildQuads<Mode, true>(setup, particles, rotatedFrom, count, out);
}
} // namespace

template <class TransferFunction>
void UVAnimation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(xTile, "x Tile", kParticleRendererTunedSettingFlag);
    transfer.Transfer(yTile, "y Tile", kParticleRendererTunedSettingFlag);
    transfer.Transfer(cycles, "cycles", kParticleRendererTunedSettingFlag);
}

template <class TransferFunction>
void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(cameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(stretchParticles, "m_StretchParticles", kParticleRendererTunedSettingFlag);
    transfer.Transfer(lengthScale, "m_LengthScale", kParticleRendererTunedSettingFlag);
    transfer.Transfer(velocityScale, "m_VelocityScale");
    transfer.Transfer(maxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(uvAnimation, "UV Animation");
}

ParticleRenderer::ParticleRenderer(BaseAllocator* allocator, int32_t mode)
    : Renderer(kParticleRendererType, allocator, mode)
{
    SetContentFlag(false);
}

ParticleRenderer::~ParticleRenderer()
{
    FreeFrames();
}

void ParticleRenderer::AfterLoad(int32_t mode)
{
    Renderer::AfterLoad(mode);
    GenerateUVFrames();
}

void ParticleRenderer::RepairAfterLoad()
{
    Renderer::RepairAfterLoad();
    CheckConsistency();
}

void ParticleRenderer::CheckConsistency()
{
    if (maxParticleSize < 0.0f)
        maxParticleSize = 0.0f;
    uvAnimation.xTile = std::max(uvAnimation.xTile, 1);
    uvAnimation.yTile = std::max(uvAnimation.yTile, 1);
    if (uvAnimation.cycles < 0.0f)
        uvAnimation.cycles = 0.0f;
}

void ParticleRenderer::ResetToDefaults()
{
    Renderer::ResetToDefaults();
    cameraVelocityScale = 0.0f;
    stretchParticles = kBillboard;
    lengthScale = 2.0f;
    velocityScale = 0.0f;
    maxParticleSize = 0.25f;
    uvAnimation = UVAnimation();
}

void ParticleRenderer::FreeFrames()
{
    if (!m_Frames)
        return;
    // The memory goes back to where GenerateUVFrames took it from, so GetAllocator must give the
    // same answer in both.
    if (BaseAllocator* allocator = GetAllocator())
        allocator->Deallocate(m_Frames);
    else
        ::operator delete(m_Frames);
    m_Frames = nullptr;
    m_FrameCount = 0;
}

void ParticleRenderer::GenerateUVFrames()
{
    uvAnimation.xTile = std::max(uvAnimation.xTile, 1);
    uvAnimation.yTile = std::max(uvAnimation.yTile, 1);
    const int64_t xTile = uvAnimation.xTile;
    const int64_t yTile = uvAnimation.yTile;
    // Both tiles come from files: the product is taken wide and capped.
    int64_t count = std::min(xTile * yTile, kMaxFrameCount);
    FreeFrames();
    // A single frame is the whole texture, which BuildQuads uses anyway when there are no frames.
    if (count == 1)
        count = 0;
    if (count == 0)
        return;
    const size_t bytes = sizeof(Rectf) * size_t(count);
    BaseAllocator* allocator = GetAllocator();
    void* memory = allocator ? allocator->Allocate(bytes) : ::operator new(bytes);
    // After a failed allocation the table stays empty, as FreeFrames left it, and particles show
    // the whole texture.
    if (!memory)
        return;
    m_Frames = static_cast<Rectf*>(memory);
    const float width = 1.0f / float(xTile);
    const float height = 1.0f / float(yTile);
    for (int64_t i = 0; i < count; ++i)
    {
        // Frames run left to right from the top row, where v is highest. With 4 by 2 tiles, frame
        // 5 is row 1, column 1 and gets the rectangle (0.25, 0, 0.25, 0.5).
        const int64_t row = i / xTile;
        const int64_t column = i - row * xTile;
        new (&m_Frames[i]) Rectf(float(column) * width, 1.0f - height - float(row) * height, width, height);
    }
    m_FrameCount = int32_t(count);
}

// Looks the emitter up on each call and keeps no pointer to it. A non-null result also proves that
// there is a game object, which the callers rely on.
ParticleEmitter* ParticleRenderer::GetEmitter() const
{
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return nullptr;
    return static_cast<ParticleEmitter*>(gameObject->FindComponentOfClass(ParticleEmitter::kClassID));
}

void ParticleRenderer::UpdateRenderer()
{
    if (ParticleEmitter* emitter = GetEmitter())
    {
        const bool hasParticles = !emitter->GetParticles().empty();
        SetContentFlag(hasParticles);
        if (hasParticles)
            BoundsChanged();
    }
    else
        SetPendingUpdate(false);
    Renderer::UpdateRenderer();
}

// ---- Bounds

bool ParticleRenderer::ComputeParticleBox(const ParticleEmitter& emitter, MinMaxBox& out) const
{
    const ParticleSystemInfo& info = emitter.GetInfo();
    out = info.bounds;
    if (stretchParticles == kStretched)
    {
        for (const Particle& particle : emitter.GetParticles())
        {
            const float speedSqr = SqrMagnitude(particle.velocity);
            if (speedSqr > kMinStretchSpeedSqr)
            {
                const float scale = velocityScale + lengthScale * particle.size / std::sqrt(speedSqr);
                out.EncapsulatePoint(particle.position - particle.velocity * scale);
            }
        }
    }
    // An emitter that has no particle position (none yet, or all died) holds
    // the empty box, whose centre is not a number.
    if (!out.IsValid())
        return false;
    // info.maxParticleSize is a particle size, not this renderer's own setting of the same name,
    // which is a fraction of the view width. A quad of size 2 reaches about 1.414 from its centre
    // at any rotation, so the box grows by that much on each side.
    const float grow = info.maxParticleSize * kHalfDiagonal;
    const Vector3f growth(grow, grow, grow);
    out.m_Min = out.m_Min - growth;
    out.m_Max = out.m_Max + growth;
    return true;
}

void ParticleRenderer::GetLocalAABB(AABB& box) const
{
    const ParticleEmitter* emitter = GetEmitter();
    MinMaxBox minMax;
    if (!emitter || !ComputeParticleBox(*emitter, minMax))
    {
        box = AABB::zero;
        return;
    }
    box = minMax.ToAABB();
    // World-space particles give a box in world space, so it is brought into the emitter's space.
    // Scale is left out, as it is in the matrix Render uses.
    const Transform* transform = GetGameObject()->QueryComponent<Transform>();
    if (emitter->GetSettings().worldSpace && transform)
        InverseTransformAABBByRotation(box, transform->GetRotation(), transform->GetPosition(), box);
}

void ParticleRenderer::GetWorldAABB(AABB& box) const
{
    const ParticleEmitter* emitter = GetEmitter();
    MinMaxBox minMax;
    if (!emitter || !ComputeParticleBox(*emitter, minMax))
    {
        box = AABB::zero;
        return;
    }
    box = minMax.ToAABB();
    const Transform* transform = GetGameObject()->QueryComponent<Transform>();
    if (!emitter->GetSettings().worldSpace && transform)
        TransformAABBByRotation(box, transform->GetRotation(), transform->GetPosition(), box);
}

// ---- Drawing

void ParticleRenderer::SortByDepth(ParticleArray& particles, const float* m)
{
    // A stable least-significant-digit radix sort of (key, index) pairs in
    // three 11-bit passes: particles of equal depth keep their order. The
    // pairs move together, so no pass reads a key through an index, and the
    // last pass moves the particles themselves rather than their pairs.
    constexpr int kDigitBits = 11;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    constexpr int kPasses = 3;
    const size_t count = particles.size();
    m_SortItems.resize(count);
    m_SortItems2.resize(count);
    uint64_t* items = m_SortItems.data();
    uint64_t* other = m_SortItems2.data();

    uint32_t histogram[kPasses][kBuckets] = {};
    // Only the depth row of the matrix is needed, and its translation is left out because adding
    // the same amount to each depth leaves the order alone.
    const float m2 = m[2], m6 = m[6], m10 = m[10];
    const Particle* source = particles.data();
    uint32_t previous = 0;
    bool inOrder = true;
    for (size_t i = 0; i < count; ++i)
    {
        const Vector3f& p = source[i].position;
        // View depth is negative in front of the camera, so rising keys put the farthest particle
        // first and the nearest is drawn last, over the others.
        const uint32_t key = OrderedKey(m2 * p.x + m6 * p.y + m10 * p.z);
        inOrder = inOrder && previous <= key;
        previous = key;
        // The key fills the upper half and the index the lower, so the count must fit in 32 bits.
        items[i] = (uint64_t(key) << 32) | uint64_t(i);
        // All three digits can be counted in one sweep, because later passes reorder the pairs
        // without changing how many share a digit.
        ++histogram[0][key & (kBuckets - 1)];
        ++histogram[1][(key >> kDigitBits) & (kBuckets - 1)];
        ++histogram[2][key >> (2 * kDigitBits)];
    }
    // Also takes the empty and the one-particle array, so below this point at least two keys
    // differ and one or more passes remain.
    if (inOrder)
        return;

    // A digit every key shares cannot change the order.
    int passes[kPasses];
    int passCount = 0;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        const uint32_t* counts = histogram[pass];
        uint32_t first = 0;
        while (counts[first] == 0)
            ++first;
        if (counts[first] != count)
            passes[passCount++] = pass;
    }

    m_SortScratch.resize(count);
    Particle* sorted = m_SortScratch.data();
    for (int n = 0; n < passCount; ++n)
    {
        uint32_t* offsets = histogram[passes[n]];
        const int shift = 32 + passes[n] * kDigitBits;
        // Turns counts into starting positions: 3, 0, 2 becomes 0, 3, 3.
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kBuckets; ++b)
        {
            const uint32_t bucketCount = offsets[b];
            offsets[b] = sum;
            sum += bucketCount;
        }
        if (n + 1 < passCount)
        {
            // Reading in order and advancing each offset after use keeps equal digits in their
            // current order, which the later passes depend on.
            for (size_t i = 0; i < count; ++i)
            {
                const uint64_t item = items[i];
                other[offsets[(item >> shift) & (kBuckets - 1)]++] = item;
            }
            std::swap(items, other);
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
            {
                const uint64_t item = items[i];
                sorted[offsets[(item >> shift) & (kBuckets - 1)]++] = source[uint32_t(item)];
            }
        }
    }
    // The emitter's own array takes the sorted order; the old storage stays behind as scratch for
    // the next sort.
    particles.swap(m_SortScratch);
}

void ParticleRenderer::Render(int32_t /*subsetIndex*/, const ChannelAssigns& channels)
{
    ParticleEmitter* emitter = GetEmitter();
    if (!emitter || emitter->GetParticles().empty())
        return;
    Camera* camera = GetRenderManager().GetCurrentCamera();
    if (!camera)
        return;
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f viewMatrix(device.GetViewMatrix());

    // Plane axes of the horizontal and vertical modes.
    Vector3f right(1.0f, 0.0f, 0.0f);
    Vector3f up(0.0f, 0.0f, 1.0f);
    if (stretchParticles == kVerticalBillboard)
    {
        up = Vector3f(0.0f, 1.0f, 0.0f);
        Vector3f forward(0.0f, 0.0f, 1.0f);
        Velto::GameObject* cameraObject = camera->GetGameObject();
        if (const Transform* cameraTransform = cameraObject ? cameraObject->QueryComponent<Transform>() : nullptr)
            forward = RotateVectorByQuat(cameraTransform->GetRotation(), forward);
        // The cross product vanishes when the camera looks straight up or down, hence the safe
        // normalisation. With forward left at (0, 0, 1) the result is (1, 0, 0).
        right = NormalizeSafeVector3(Cross(up, forward));
    }

    // Particle space to view space, and the camera's velocity in particle space.
    Matrix4x4f m = viewMatrix;
    Vector3f cameraVelocity = camera->GetVelocity();
    const Transform* transform = GetGameObject()->QueryComponent<Transform>();
    if (!emitter->GetSettings().worldSpace && transform)
    {
        // Takes local particles through the emitter's rotation and position only, so the object's
        // scale has no effect on them.
        m = viewMatrix * transform->GetLocalToWorldMatrixNoScale();
        // BuildQuads subtracts this from particle velocities, so both must be in the same space.
        cameraVelocity = transform->InverseTransformDirection(cameraVelocity);
    }

    // Largest drawn size at view-space depth z (negative in front).
    const float farWidth = camera->GetFarPlaneWorldWidth();
    const bool orthographic = camera->GetSettings().orthographic;
    const float orthographicLimit = farWidth * maxParticleSize;
    const float perspectiveScale = -(farWidth * maxParticleSize) / camera->GetSettings().farClip;

    // Sorting comes before the data pointer is taken further down, since it swaps the array's
    // storage.
    ParticleArray& particles = emitter->GetParticles();
    if (stretchParticles == kSortedBillboard)
        SortByDepth(particles, m.GetPtr());

    const float framesPerLife = FramesPerLife(m_FrameCount, uvAnimation.cycles);
    const uint32_t count = uint32_t(particles.size());

    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    // No indices are requested, as the chunk is drawn as quads. When no chunk is available the
    // particles are not drawn this time.
    if (!vbo.GetChunk(kParticleChannels, 4 * count, 0, DynamicVBO::kDrawQuads, &vertexMemory, &indexMemory))
        return;
    auto* out = static_cast<ParticleVertex*>(vertexMemory);

    const QuadSetup setup{m,
                          right,
                          up,
                          cameraVelocity,
                          cameraVelocityScale,
                          lengthScale,
                          velocityScale,
                          orthographic,
                          orthographicLimit,
                          perspectiveScale,
                          m_Frames,
                          uint32_t(std::max(m_FrameCount, 0)),
                          framesPerLife};
    // Sorted billboards draw as billboards, vertical planes as planes; values
    // outside the modes (from files) draw as billboards.
    const Particle* data = particles.data();
    switch (stretchParticles)
    {
    case kStretchedInScreenSpace: BuildModeQuads<kStretchedInScreenSpace>(setup, data, count, out); break;
    case kStretched: BuildModeQuads<kStretched>(setup, data, count, out); break;
    case kHorizontalBillboard:
    case kVerticalBillboard: BuildModeQuads<kHorizontalBillboard>(setup, data, count, out); break;
    default: BuildModeQuads<kBillboard>(setup, data, count, out); break;
    }

    // Each particle wrote exactly four vertices, collapsed quads included, so the full count is
    // released before drawing.
    vbo.ReleaseChunk(4 * count, 0);
    // The vertices are in view space already.
    const Matrix4x4f savedView(device.GetViewMatrix());
    // Otherwise the view transform would be applied twice.
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    vbo.DrawChunk(channels, 2 * count);
    device.SetViewMatrix(savedView.GetPtr());
}
