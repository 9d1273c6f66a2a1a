/*
 * Holds a local position, rotation and scale per transform and derives world values by walking the
 * father links. Setters store local values and, except for the silent one, send a change message
 * down the subtree; that message also marks each cached world matrix stale, and the next matrix
 * request rebuilds it. Walks up and down are bounded by the number of live transforms, so damaged
 * links cannot loop forever. Reparenting, path lookup and the repair after loading work on the
 * same father and children links, which must agree with each other.
 */
#include "Runtime/Graphics/Transform.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// Transforms in existence; transforms are also made on the loading thread.
std::atomic<int32_t> gLiveTransforms{0};

// Nesting of relative path lookups (main thread only, like the hierarchy).
int32_t gPathLookupNesting = 0;

// Meta flags of the serialized fields. The local values carry 0x800 like the
// value fields of other components; children and father are links that the
// collecting functor follows (children) or that cloning clears when the father
// is not cloned along (so a clone's top transform becomes a root).
constexpr TransferMetaFlags kLocalValueFlags = 0x800;
constexpr TransferMetaFlags kChildrenFlags = 0x10061;
constexpr TransferMetaFlags kFatherFlags = 0x10081;

// Degrees to radians and back, as the Euler-angle accessors have always scaled them.
constexpr float kEulerDegreesToRadians = 0.017453294f;
constexpr float kEulerRadiansToDegrees = 57.295776f;

// A walk that has visited more transforms than exist went round a cycle, which
// only a damaged file can make; the walk stops there. Transforms loaded during
// a walk raise the count, so it is read at every step.
inline bool ExceedsLiveTransforms(size_t visited)
{
    // The comparison is strict, so a walk that visits each live transform exactly once is never
    // cut short. Walks that begin at the father start their count at 1 for the transform itself.
    return visited > static_cast<size_t>(gLiveTransforms.load(std::memory_order_relaxed));
}

// A list that lives on the stack up to kInline entries and spills to the heap beyond.
template <class T, size_t kInline>
class ShortList
{
public:
    // With kInline 32, the 33rd entry has index 32 and lands in m_Spill[0]. Entries never move
    // between the two stores, which is why PopBack and operator[] can tell the store from the size
    // or index alone.
    void PushBack(const T& value)
    {
        if (m_Size < kInline)
            m_Inline[m_Size] = value;
        else
            m_Spill.push_back(value);
        ++m_Size;
    }
    void PopBack()
    {
        // A size of exactly kInline means the last entry is still an inline one, so the spill is
        // touched just above that.
        if (m_Size > kInline)
            m_Spill.pop_back();
        --m_Size;
    }
    T& operator[](size_t index) { return index < kInline ? m_Inline[index] : m_Spill[index - kInline]; }
    // Needs a non-empty list, since size 0 would wrap the index.
    T& Back() { return (*this)[m_Size - 1]; }
    size_t Size() const { return m_Size; }

private:
    T m_Inline[kInline];
    std::vector<T> m_Spill;
    size_t m_Size = 0;
};

// [transform, father, ..., root].
typedef ShortList<const Transform*, 32> AncestorChain;

// The root ends up last, so callers that need the father before the child read the chain
// backwards. On a cycle the chain is cut at the live count and the last entry stands in for the
// root.
void CollectAncestorChain(const Transform& transform, AncestorChain& chain)
{
    size_t visited = 0;
    for (const Transform* t = &transform; t; t = t->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        chain.PushBack(t);
    }
}

// Visits every descendant in child order (each before its own children). The
// children are read by index with the size read again at every step, so
// visitors may change the lists; no recursion, so depth costs no stack. Only
// the fathers of the transform being walked wait on the stack.
// A visitor that changes no children list (kListsFixed) lets the walk forget
// a father whose last child it enters: a chain is then walked down once,
// without coming back up through every level.
enum DescendantWalk
{
    kListsMayChange,
    kListsFixed,
};

template <DescendantWalk kWalk = kListsMayChange, class Visit>
void ForEachDescendant(Transform& root, Visit&& visit)
{
    struct Frame
    {
        Transform* transform;
        size_t next;
    };
    Transform* current = &root;
    size_t next = 0;
    ShortList<Frame, 32> waiting;
    // The root counts as visited although it is never passed to the visitor.
    size_t visited = 1;
    for (;;)
    {
        // Fetched anew in each round because current changes, and its size may have changed since
        // the last visit.
        Transform::TransformList& children = current->GetChildrenInternal();
        if (next < children.size())
        {
            Transform* child = children[next++].Get();
            if (!child)
                continue;
            // Ends the whole walk, not just this branch.
            if (ExceedsLiveTransforms(++visited))
                return;
            // The child is used again right after the visit, so a visitor must not destroy it.
            visit(*child);
            // Asked after the visit, so children that the visitor added to this child are walked
            // too.
            if (!child->GetChildrenInternal().empty())
            {
                // A father with children still to come has to wait in either mode. With fixed
                // lists, a father whose last child is entered has nothing left to resume, so a
                // chain of 1000 single children puts no frame on the stack.
                if (kWalk == kListsMayChange || next < children.size())
                    waiting.PushBack(Frame{current, next});
                current = child;
                next = 0;
            }
            continue;
        }
        if (waiting.Size() == 0)
            return;
        // Copied out before the pop, which may remove the storage the reference points into.
        const Frame resume = waiting.Back();
        waiting.PopBack();
        current = resume.transform;
        next = resume.next;
    }
}

// The reference names the transform, without resolving (and so loading) anything.
bool IsReferenceTo(const Transform::TransformReference& reference, const Transform* transform)
{
    // A resolved reference holds the pointer itself, so comparing the words is enough. An
    // unresolved one is compared by instance identifier.
    if (reference.GetWord() == reinterpret_cast<uintptr_t>(transform))
        return true;
    return !reference.IsResolved() && reference.GetInstanceID() == transform->GetInstanceID();
}

float ZeroIfNotFinite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// out = a * b for a result that may replace an input.
void MultiplyInto(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // The product is built in a local because out may be a or b, and writing it directly would
    // overwrite factors still to be read.
    Matrix4x4f product;
    MultiplyMatrices4x4_NEON(a.m_Data, b.m_Data, product.m_Data);
    CopyMatrix_NEON(product.m_Data, out.m_Data);
}

// Counts the nesting levels one lookup enters and leaves them all on exit.
class PathNestingGuard : private NonCopyable
{
public:
    PathNestingGuard() = default;
    ~PathNestingGuard() { gPathLookupNesting -= m_Entered; }

    // False once the lookups nest deeper than the limit.
    bool Enter()
    {
        // Counted before the limit is tested, so the destructor also takes back the level that was
        // refused.
        ++m_Entered;
        return ++gPathLookupNesting <= Transform::kMaxPathNesting;
    }

private:
    int32_t m_Entered = 0;
};

bool GameObjectNameIs(const Transform& transform, std::string_view name)
{
    const Velto::GameObject* gameObject = transform.GetGameObject();
    if (!gameObject)
        return false;
    // The whole name has to match, including case. A transform without a game object matches no
    // name, not even an empty one.
    const AllocatorString& own = gameObject->GetNameString();
    return std::string_view(own.data(), own.size()) == name;
}
} // namespace

VELTO_IMPLEMENT_CLASS(Transform)
VELTO_IMPLEMENT_TRANSFER(Transform)

template <class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_LocalRotation, kLocalValueFlags);
    TRANSFER_WITH_FLAGS(m_LocalPosition, kLocalValueFlags);
    TRANSFER_WITH_FLAGS(m_LocalScale, kLocalValueFlags);
    TRANSFER_WITH_FLAGS(m_Children, kChildrenFlags);
    TRANSFER_WITH_FLAGS(m_Father, kFatherFlags);
    // The scale kind is never stored; whatever the pass did to the scale, it is current again.
    ClassifyLocalScale();
}

Transform::Transform(BaseAllocator* allocator, int32_t mode)
    : Velto::Component(allocator, mode), m_LocalRotation(Quaternionf::identity()), m_LocalPosition(Vector3f::zero),
      m_LocalScale(Vector3f::one), m_Children(VeltoAllocatorAdapter<TransformReference>(allocator)),
      m_CachedWorldMatrix(Matrix4x4f::identity)
{
    // Each constructed transform has to be counted, or the cycle check would stop correct walks
    // too early.
    gLiveTransforms.fetch_add(1, std::memory_order_relaxed);
}

Transform::~Transform()
{
    // Just the count changes here; the links held by the father and the children are not touched.
    gLiveTransforms.fetch_sub(1, std::memory_order_relaxed);
}

int32_t Transform::GetLiveTransformCount()
{
    return gLiveTransforms.load(std::memory_order_relaxed);
}

// ---- Object slots

void Transform::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    // Loading writes the fields without going through the setters, so matrices cached earlier in
    // this subtree no longer fit.
    InvalidateWorldMatrixCache();
    // Objects read from a file announce nothing; created or cloned ones do.
    if ((mode & kAfterLoadFromFile) == 0)
    {
        ClassifyLocalScale();
        SendTransformChanged(kPositionRotationAndScaleChanged);
    }
}

void Transform::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    // The kind is derived from the scale and has to follow each write to it, since the matrix code
    // reads the kind instead of comparing the scale again.
    ClassifyLocalScale();
}

int32_t Transform::GetMessageMask()
{
    // The bit is given just while the game object has a receiver for the change message.
    // SendTransformChangedToSelf tests the same bit in the game object's mask before it builds a
    // message.
    const Velto::GameObject* gameObject = GetGameObject();
    return gameObject && gameObject->HasMessageReceiver(kOnTransformChanged) ? Velto::kTransformChangedMessage : 0;
}

// ---- Local state

int32_t Transform::ClassifyScale(const Vector3f& scale)
{
    const float epsilon = kScaleKindEpsilon;
    // Equal axes within the epsilon count as one scale: (1, 1, 1) is no scale and (2, 2, 2) is
    // uniform.
    if (std::fabs(scale.x - scale.y) < epsilon && std::fabs(scale.y - scale.z) < epsilon)
    {
        if (std::fabs(scale.x - 1.0f) < epsilon)
            return kNoScaleTransform;
        // Equal axes at or below zero, such as (-1, -1, -1), are treated as non-uniform and
        // flagged. Uniform therefore always means a positive factor.
        return scale.x > 0.0f ? kUniformScaleTransform : kNonUniformScaleTransform | kOddNegativeScaleTransform;
    }
    int32_t kind = kNonUniformScaleTransform;
    // One axis at or below zero is enough, so (-1, -1, 1) is flagged although its two mirrorings
    // cancel out. ResolveNegativeScaleFlagSlow later clears the flag when the number of negative
    // world axes is even.
    if (scale.x <= 0.0f || scale.y <= 0.0f || scale.z <= 0.0f)
        kind |= kOddNegativeScaleTransform;
    return kind;
}

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = NormalizeSafeQuaternion(rotation);
    SendTransformChanged(kRotationChanged);
}

// Stores the quaternion exactly as given. SetRotation comes this way because it has already
// normalised its result.
void Transform::SetLocalRotationRaw(const Quaternionf& rotation)
{
    m_LocalRotation = rotation;
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees)
{
    SetLocalRotation(EulerToQuaternion(degrees * kEulerDegreesToRadians));
}

Vector3f Transform::GetLocalEulerAngles() const
{
    // A copy is normalised for the conversion, since SetLocalRotationRaw and loading can leave a
    // quaternion that is not of unit length. The stored value stays as it is.
    return QuaternionToEuler(NormalizeSafeQuaternion(m_LocalRotation)) * kEulerRadiansToDegrees;
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    // Must come before the message, whose receivers may ask for matrices that depend on the kind.
    ClassifyLocalScale();
    SendTransformChanged(kPositionRotationAndScaleChanged);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    // All three values are in place before the single message goes out, so receivers never see a
    // half-changed transform and descendants are notified once instead of three times.
    m_LocalPosition = position;
    m_LocalRotation = NormalizeSafeQuaternion(rotation);
    m_LocalScale = scale;
    ClassifyLocalScale();
    SendTransformChanged(kPositionRotationAndScaleChanged);
}

void Transform::RotateAroundLocalUnitAxis(const Vector3f& axis, float radians)
{
    // The new turn is multiplied on the right, which makes the axis a local one. The axis must
    // have unit length. Normalising after each turn keeps rounding errors from adding up over many
    // small rotations.
    m_LocalRotation = NormalizeQuaternion(m_LocalRotation * AxisAngleToQuaternion(axis, radians));
    SendTransformChanged(kRotationChanged);
}

void Transform::RotateAroundLocalAxis(const Vector3f& axis, float radians)
{
    // An axis too short to normalise leaves the rotation alone and sends no message.
    if (SqrMagnitude(axis) > Vector3f::epsilon)
        RotateAroundLocalUnitAxis(NormalizeVector3(axis), radians);
}

void Transform::RotateAroundWorldAxis(const Vector3f& axis, float radians)
{
    // The world axis is brought into local space first, so the turn can be applied on the right
    // like any local one.
    const Vector3f localAxis = InverseTransformDirection(axis);
    if (SqrMagnitude(localAxis) > Vector3f::epsilon)
        RotateAroundLocalUnitAxis(NormalizeVector3(localAxis), radians);
}

// ---- World position and rotation

Vector3f Transform::GetPosition() const
{
    // The local position is already in the father's space, so the walk starts there and this
    // transform's own rotation and scale play no part.
    Vector3f position = m_LocalPosition;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        // Scale, then rotate, then move, once per level. A local position of (1, 0, 0) under an
        // unrotated root at (5, 0, 0) with scale 2 becomes (2, 0, 0) and then (7, 0, 0).
        position = RotateVectorByQuat(ancestor->m_LocalRotation, Scale(position, ancestor->m_LocalScale)) +
                   ancestor->m_LocalPosition;
    }
    return position;
}

Quaternionf Transform::GetRotation() const
{
    Quaternionf rotation = m_LocalRotation;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        // The ancestor goes on the left because its rotation is applied after the ones below it.
        // Scales are not considered, so a mirrored ancestor doesn't change the result.
        rotation = ancestor->m_LocalRotation * rotation;
    }
    return rotation;
}

// Gives the same results as GetPosition and GetRotation but climbs the hierarchy once instead of
// twice.
void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    position = m_LocalPosition;
    rotation = m_LocalRotation;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        position = RotateVectorByQuat(ancestor->m_LocalRotation, Scale(position, ancestor->m_LocalScale)) +
                   ancestor->m_LocalPosition;
        rotation = ancestor->m_LocalRotation * rotation;
    }
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    Vector3f result = point;
    size_t visited = 0;
    // Starts at this transform, unlike GetPosition, because the point is in this transform's own
    // space. The origin therefore maps to GetPosition().
    for (const Transform* level = this; level; level = level->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        result =
            RotateVectorByQuat(level->m_LocalRotation, Scale(result, level->m_LocalScale)) + level->m_LocalPosition;
    }
    return result;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    // The father's inverse first: from the root down to this transform.
    AncestorChain chain;
    CollectAncestorChain(*this, chain);
    Vector3f result = point;
    for (size_t i = chain.Size(); i-- > 0;)
    {
        const Transform& level = *chain[i];
        // Undoes TransformPoint's steps in reverse order: move, rotate, scale. The conjugate is
        // the inverse only for a unit quaternion. With a root at (5, 0, 0) and scale 2, the world
        // point (7, 0, 0) becomes (2, 0, 0) and then (1, 0, 0).
        result = RotateVectorByQuat(Conjugate(level.m_LocalRotation), result - level.m_LocalPosition);
        // A scale within the epsilon of one is skipped altogether, so it counts as exactly one
        // here.
        if (level.m_ScaleKind != kNoScaleTransform)
            result = Scale(result, InverseScale(level.m_LocalScale));
    }
    return result;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    // Only rotations apply, so with unit quaternions a direction keeps its length whatever the
    // scales above it.
    return RotateVectorByQuat(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(Conjugate(GetRotation()), direction);
}

void Transform::ComputeLocalPositionAndRotation(const Vector3f& worldPosition, const Quaternionf& worldRotation,
                                                Vector3f& localPosition, Quaternionf& localRotation) const
{
    // Reads the father's chain and the arguments but none of this transform's own values. That is
    // why the setters below can pass their own members as the outputs.
    if (const Transform* father = GetParent())
    {
        localPosition = father->InverseTransformPoint(worldPosition);
        // The world rotation is the father's times the local one, so the father's conjugate on the
        // left leaves the local part.
        localRotation = NormalizeSafeQuaternion(Conjugate(father->GetRotation()) * worldRotation);
    }
    else
    {
        localPosition = worldPosition;
        localRotation = NormalizeSafeQuaternion(worldRotation);
    }
}

void Transform::SetPosition(const Vector3f& position)
{
    const Transform* father = GetParent();
    SetLocalPosition(father ? father->InverseTransformPoint(position) : position);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    const Transform* father = GetParent();
    const Quaternionf local = father ? Conjugate(father->GetRotation()) * rotation : rotation;
    SetLocalRotationRaw(NormalizeSafeQuaternion(local));
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    // Both members are written before the one message, so receivers see the new position together
    // with the new rotation.
    ComputeLocalPositionAndRotation(position, rotation, m_LocalPosition, m_LocalRotation);
    SendTransformChanged(kPositionAndRotationChanged);
}

// Sends no message and clears no cache. World matrices already cached for this transform and its
// descendants keep their old values until SendTransformChanged or InvalidateWorldMatrixCache runs.
void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    ComputeLocalPositionAndRotation(position, rotation, m_LocalPosition, m_LocalRotation);
}

Matrix3x3f Transform::GetRotationAndScale() const
{
    AncestorChain chain;
    CollectAncestorChain(*this, chain);
    Matrix3x3f result = Matrix3x3f::identity;
    for (size_t i = chain.Size(); i-- > 0;)
    {
        const Transform& level = *chain[i];
        Matrix3x3f rotation;
        QuaternionToMatrix3x3(level.m_LocalRotation, rotation);
        Matrix3x3f scale;
        scale.SetScale(level.m_LocalScale);
        // Rotation comes before scale within a level, and fathers come before children. A rotated
        // child under a non-uniform scale gives a sheared matrix, which is why the result is not
        // split into a rotation and a scale.
        result.Multiply(rotation);
        result.Multiply(scale);
    }
    return result;
}

void Transform::SetRotationAndScale(const Matrix3x3f& m)
{
    // With the own scale set to one, the product below holds just the ancestors and the own
    // rotation. Left in place, the old scale would be divided out of the result as well.
    m_LocalScale = Vector3f::one;
    Matrix3x3f local = GetRotationAndScale();
    local.Invert();
    local.Multiply(m);
    // What remains after removing the ancestors and the own rotation is the local scale on the
    // diagonal. Wanting 6 under a father scaled by 2, unrotated, gives 0.5 * 6 = 3. Values off the
    // diagonal are shear that a local scale cannot hold, and they are dropped. The local rotation
    // must already be final, as it is part of what gets inverted.
    m_LocalScale = Vector3f(local.Get(0, 0), local.Get(1, 1), local.Get(2, 2));
    ClassifyLocalScale();
    SendTransformChanged(kPositionRotationAndScaleChanged);
}

// ---- World matrices

int32_t Transform::FillWorldMatrixCache(Matrix4x4f& out) const
{
    // This transform and its uncached ancestors, up to the nearest cached one
    // (the anchor) or a root. Up to 31 entries stay on the stack; a longer
    // uncached chain is collected whole, so the one fill caches all of it.
    // The count lives in a local of its own (not in a list whose address the
    // spill's calls take), so the walk up keeps it in a register.
    const Transform* onStack[kWorldMatrixChainOnStack];
    std::vector<const Transform*> spilled;
    size_t count = 0;
    const Transform* anchor = nullptr;
    const Transform* entry = this;
    for (;;)
    {
        if (count < static_cast<size_t>(kWorldMatrixChainOnStack)) [[likely]]
            onStack[count] = entry;
        else
            spilled.push_back(entry);
        ++count;
        // This transform's own valid flag is not consulted: its matrix is rebuilt in any case, and
        // the search for a cached one starts at the father.
        const Transform* father = entry->GetParent();
        // A transform that is its own father, or a longer cycle of uncached
        // fathers (damaged data), ends the chain as if it were a root.
        if (!father || father == entry || ExceedsLiveTransforms(count + 1))
            break;
        // A valid father already includes everything above it, so the climb can stop. For a cached
        // root A with uncached B below it and C below B, a call on C collects C and B and takes A
        // as the anchor.
        if (father->m_WorldMatrixValid)
        {
            anchor = father;
            break;
        }
        entry = father;
    }

    // From the top down, each entry's matrix is its father's times its local one.
    int32_t bits = 0;
    const Transform* above = anchor;
    // Runs from the topmost entry down because each product needs the finished matrix of the level
    // above. In the example B is filled from A first, then C from B.
    for (size_t i = count; i-- > 0;)
    {
        const Transform& level = i < static_cast<size_t>(kWorldMatrixChainOnStack)
                                     ? *onStack[i]
                                     : *spilled[i - static_cast<size_t>(kWorldMatrixChainOnStack)];
        if (above)
        {
            alignas(16) Matrix4x4f local;
            const int32_t kind = level.GetLocalMatrix(local);
            // The product is written straight into the level's cache, which the next entry reads
            // through above.
            MultiplyMatrices4x4_NEON(above->m_CachedWorldMatrix.m_Data, local.m_Data, level.m_CachedWorldMatrix.m_Data);
            bits |= above->m_CachedScaleKind | kind;
        }
        else
        {
            // Without an anchor the top entry is treated as a root, so its local matrix is its
            // world matrix.
            bits |= level.GetLocalMatrix(level.m_CachedWorldMatrix);
        }
        level.m_CachedScaleKind = CombineScaleKind(bits, level);
        // Set after both the matrix and the kind are stored, since the flag vouches for the two
        // together.
        level.m_WorldMatrixValid = true;
        above = &level;
    }

    // The last entry filled was index 0, this transform, so its cache now holds the answer.
    CopyMatrix_NEON(m_CachedWorldMatrix.m_Data, out.m_Data);
    return m_CachedScaleKind;
}

// Multiplies upwards from this transform and caches the result for it alone. FillWorldMatrixCache
// also fills the uncached ancestors on the way.
int32_t Transform::GetLocalToWorldMatrixCachedRecursive(Matrix4x4f& out) const
{
    if (m_WorldMatrixValid)
    {
        CopyMatrix_NEON(m_CachedWorldMatrix.m_Data, out.m_Data);
        return m_CachedScaleKind;
    }
    Matrix4x4f world;
    int32_t bits = GetLocalMatrix(world);
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        if (ancestor->m_WorldMatrixValid)
        {
            // The cached matrix covers the rest of the way to the root, so one product finishes
            // the walk, and its scale kind stands for all the levels it covers.
            MultiplyInto(ancestor->m_CachedWorldMatrix, world, world);
            bits |= ancestor->m_CachedScaleKind;
            break;
        }
        Matrix4x4f local;
        bits |= ancestor->GetLocalMatrix(local);
        // Each ancestor is multiplied on the left, as the result so far is expressed in its space.
        MultiplyInto(local, world, world);
    }
    CopyMatrix_NEON(world.m_Data, m_CachedWorldMatrix.m_Data);
    m_CachedScaleKind = CombineScaleKind(bits, *this);
    m_WorldMatrixValid = true;
    CopyMatrix_NEON(world.m_Data, out.m_Data);
    return m_CachedScaleKind;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    // Each level's inverse times its father's world-to-local: from the root down.
    AncestorChain chain;
    CollectAncestorChain(*this, chain);
    Matrix4x4f result = Matrix4x4f::identity;
    for (size_t i = chain.Size(); i-- > 0;)
    {
        const Transform& level = *chain[i];
        Matrix4x4f inverse;
        inverse.SetTRInverse(level.m_LocalPosition, level.m_LocalRotation);
        if (level.m_ScaleKind != kNoScaleTransform)
        {
            // InverseScale keeps a collapsed axis at 0: a zero row, not an infinity.
            Matrix4x4f inverseScale;
            inverseScale.SetScale(InverseScale(level.m_LocalScale));
            // The inverse scale goes on the left because it is applied last, after the move and
            // the rotation are undone.
            MultiplyInto(inverseScale, inverse, inverse);
        }
        // The topmost level has nothing above it, so its inverse starts the result without a
        // multiplication by the identity.
        if (i + 1 == chain.Size())
            CopyMatrix_NEON(inverse.m_Data, result.m_Data);
        else
            MultiplyInto(inverse, result, result);
    }
    return result;
}

// The axes carry no scale, but the position does: it comes from GetPositionAndRotation, which
// applies the ancestors' scales to the offsets below them.
void Transform::GetLocalToWorldMatrixNoScale(Matrix4x4f& out) const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    out.SetTR(position, rotation);
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Matrix4x4f out;
    GetLocalToWorldMatrixNoScale(out);
    return out;
}

void Transform::GetWorldToLocalMatrixNoScale(Matrix4x4f& out) const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    out.SetTRInverse(position, rotation);
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Matrix4x4f out;
    GetWorldToLocalMatrixNoScale(out);
    return out;
}

// Collects the scale kinds in the same climb that builds the unscaled matrix. The returned kind
// tells the caller whether a scale was left out of the matrix.
int32_t Transform::GetWorldTRMatrixAndScaleKind(Matrix4x4f& out) const
{
    Vector3f position = m_LocalPosition;
    Quaternionf rotation = m_LocalRotation;
    int32_t bits = m_ScaleKind;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        position = RotateVectorByQuat(ancestor->m_LocalRotation, Scale(position, ancestor->m_LocalScale)) +
                   ancestor->m_LocalPosition;
        rotation = ancestor->m_LocalRotation * rotation;
        bits |= ancestor->m_ScaleKind;
    }
    out.SetTR(position, rotation);
    return CombineScaleKind(bits, *this);
}

int32_t Transform::CalculateLocalToWorldMatrixAndScale(Matrix4x4f& out, float& uniformScale) const
{
    int32_t bits = GetLocalMatrix(out);
    // The x axis stands for all three, which holds as long as each level is uniform. Two levels
    // scaled by 2 and 3 give 6.
    uniformScale = m_LocalScale.x;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        Matrix4x4f local;
        bits |= ancestor->GetLocalMatrix(local);
        MultiplyInto(local, out, out);
        uniformScale *= ancestor->m_LocalScale.x;
    }
    // One non-uniform level makes a single factor meaningless, so the matrix is replaced by the
    // unscaled one and the factor reset to 1. In the other case no sign has to be resolved,
    // because ClassifyScale sets the negative flag just together with the non-uniform one.
    if ((bits & kNonUniformScaleTransform) != 0)
    {
        bits &= ~kUniformScaleTransform;
        bits = ResolveNegativeScaleFlag(bits, *this);
        GetLocalToWorldMatrixNoScale(out);
        uniformScale = 1.0f;
    }
    return bits;
}

int32_t Transform::GetNonUniformScaleMatrix(Matrix4x4f& out) const
{
    Matrix4x4f localToWorld;
    const int32_t kind = UpdateWorldMatrixCache(localToWorld);
    if ((kind & kNonUniformScaleTransform) == 0)
    {
        // A uniform scale also ends here with the identity, and the returned kind still reports
        // it. GetScaleMatrix is the variant that builds a matrix for it.
        out = Matrix4x4f::identity;
        return kind;
    }
    Matrix4x4f worldToLocal;
    GetWorldToLocalMatrixNoScale(worldToLocal);
    // Removing the world position and rotation from the full matrix leaves the scale, and any
    // shear, in the transform's own axes.
    MultiplyMatrices4x4_NEON(worldToLocal.m_Data, localToWorld.m_Data, out.m_Data);
    // Both matrices share the same world position, so the translation cancels out apart from
    // rounding. Elements 12 to 14 are zeroed to remove that remainder.
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    return kind;
}

int32_t Transform::GetScaleMatrix(Matrix4x4f& out) const
{
    Matrix4x4f localToWorld;
    const int32_t kind = UpdateWorldMatrixCache(localToWorld);
    // Unlike GetNonUniformScaleMatrix, a uniform scale is built as a matrix too; the identity is
    // given just when no level scales.
    if ((kind & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
    {
        out = Matrix4x4f::identity;
        return kind;
    }
    Matrix4x4f worldToLocal;
    GetWorldToLocalMatrixNoScale(worldToLocal);
    MultiplyMatrices4x4_NEON(worldToLocal.m_Data, localToWorld.m_Data, out.m_Data);
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    return kind;
}

Matrix3x3f Transform::GetWorldScaleMatrix() const
{
    Matrix3x3f inverseRotation;
    QuaternionToMatrix3x3(Conjugate(GetRotation()), inverseRotation);
    // The conjugate of the world rotation cancels the rotations, leaving the scale as seen along
    // this transform's axes.
    return inverseRotation * GetRotationAndScale();
}

Vector3f Transform::GetLossyScale() const
{
    const Matrix3x3f m = GetWorldScaleMatrix();
    // Takes the diagonal and drops the shear. A child turned by 45 degrees about z under a father
    // scaled (2, 1, 1) answers (1.5, 1.5, 1), while the 0.5 beside the diagonal is lost.
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

int32_t Transform::ResolveNegativeScaleFlagSlow(int32_t bits, const Transform& transform)
{
    const Vector3f lossy = transform.GetLossyScale();
    // Counts mirrored axes: two mirrorings amount to a rotation, one or three turn the orientation
    // inside out. An axis at exactly zero is not counted, although ClassifyScale flags it.
    const int negatives = (lossy.x < 0.0f ? 1 : 0) + (lossy.y < 0.0f ? 1 : 0) + (lossy.z < 0.0f ? 1 : 0);
    if ((negatives & 1) == 0)
        bits &= ~kOddNegativeScaleTransform;
    return bits;
}

// ---- Hierarchy

bool IsChildOrSameTransform(const Transform& transform, const Transform& other)
{
    size_t visited = 0;
    for (const Transform* level = &transform; level; level = level->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        if (level == &other)
            return true;
    }
    return false;
}

bool Transform::SetParent(Transform* newFather, int32_t flags)
{
    // Refuses a father that is this transform or lies below it, since the link would close a
    // cycle. Nothing is logged and nothing has changed yet.
    if (newFather && IsChildOrSameTransform(*newFather, *this))
        return false;
    ErrorReturnIf(IsPrefab() || (newFather && newFather->IsPrefab()),
                  "Setting the parent of a transform which resides in a prefab is disabled to prevent data corruption.",
                  false);

    // The world values have to be taken while the old father is still linked, because the getters
    // climb through it.
    const Vector3f worldPosition = GetPosition();
    const Quaternionf worldRotation = GetRotation();
    const Matrix3x3f worldRotationAndScale = GetRotationAndScale();

    if (Transform* oldFather = m_Father.Get())
    {
        // Every entry goes: a damaged file may have listed the child twice.
        TransformList& siblings = oldFather->m_Children;
        // Passing the current father again is allowed: the child leaves the list here and is
        // appended below, so it moves to the end.
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [this](const TransformReference& entry) { return IsReferenceTo(entry, this); }),
                       siblings.end());
    }
    if (newFather)
        newFather->m_Children.push_back(TransformReference(this));
    // Null makes this transform a root.
    m_Father = newFather;

    if ((flags & kWorldPositionStays) != 0)
    {
        // The rotation must be restored before the scale, since SetRotationAndScale divides the
        // own rotation out of the wanted matrix. Each of the three setters also sends its own
        // message before the one about the parent.
        SetRotation(worldRotation);
        SetPosition(worldPosition);
        SetRotationAndScale(worldRotationAndScale);
        SendTransformChanged(kParentChanged);
    }
    else
    {
        SendTransformChanged(kEverythingChanged);
    }
    // Receivers of the messages above may have requested matrices and filled caches again, so the
    // whole subtree is cleared once more.
    InvalidateWorldMatrixCache();
    return true;
}

Transform* Transform::GetRoot()
{
    Transform* root = this;
    size_t visited = 1;
    for (Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        root = ancestor;
    }
    return root;
}

int32_t Transform::GetDepth() const
{
    // A root has depth 0 and its children have depth 1.
    int32_t depth = 0;
    size_t visited = 1;
    for (const Transform* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ExceedsLiveTransforms(++visited))
            break;
        ++depth;
    }
    return depth;
}

// Gives the first matching entry, or the end of the list if there is none. Entries are compared
// without being loaded.
Transform::iterator Transform::FindChild(const Transform* child)
{
    return std::find_if(m_Children.begin(), m_Children.end(),
                        [child](const TransformReference& entry) { return IsReferenceTo(entry, child); });
}

Transform* Transform::GetChild(int32_t index) const
{
    // The cast turns a negative index into a very large one, so one comparison rejects both ends:
    // -1 becomes 4294967295.
    if (static_cast<uint32_t>(index) >= m_Children.size())
        return nullptr;
    return m_Children[static_cast<size_t>(index)].Get();
}

// Takes one entry out of the father's list. The m_Father link stays set and no message is sent,
// unlike in SetParent.
void Transform::RemoveFromParent()
{
    Transform* father = m_Father.Get();
    if (!father)
        return;
    TransformList& siblings = father->m_Children;
    // Checking the last entry first means that removing children from the end needs no search and
    // shifts nothing.
    if (!siblings.empty() && IsReferenceTo(siblings.back(), this))
    {
        siblings.pop_back();
        return;
    }
    const iterator found = father->FindChild(this);
    if (found != siblings.end())
        siblings.erase(found);
}

Transform* Transform::FindByPath(std::string_view path) const
{
    // Each step down (or up) is one nesting level, as if every step called
    // the lookup anew.
    PathNestingGuard nesting;
    const Transform* current = this;
    for (;;)
    {
        if (!nesting.Enter())
            return nullptr;
        // Tested at each step, not just the first. In "a//b" the rest after "a" is "/b", so the
        // search starts over from the roots.
        if (!path.empty() && path.front() == '/')
            return FindTransformByPath(path);

        const size_t slash = path.find('/');
        const bool last = slash == std::string_view::npos;
        // For "a/b/c" the segment is "a" and the rest "b/c". Without a slash, find gives npos and
        // the segment is the whole path.
        const std::string_view segment = path.substr(0, slash);
        const std::string_view rest = last ? std::string_view() : path.substr(slash + 1);

        Transform* next = nullptr;
        if (segment == "..")
        {
            // Going up from a root gives null, which ends the lookup without a result.
            next = current->GetParent();
        }
        else
        {
            for (const TransformReference& entry : current->m_Children)
            {
                Transform* child = entry.Get();
                if (child && GameObjectNameIs(*child, segment))
                {
                    next = child;
                    break;
                }
            }
        }
        // Only the first child of that name is tried.
        if (!next || last)
            return next;
        current = next;
        path = rest;
    }
}

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data)
{
    // This transform's object is served first, then the descendants, each father before its
    // children. The same data object is passed to each dispatch.
    if (Velto::GameObject* gameObject = GetGameObject())
        gameObject->DispatchMessage(message, data);
    // Handlers may change the hierarchy, so the walk uses its default mode, which expects the
    // lists to change.
    ForEachDescendant(*this, [&message, &data](Transform& child) {
        if (Velto::GameObject* gameObject = child.GetGameObject())
            gameObject->DispatchMessage(message, data);
    });
}

// ---- Change notification

void Transform::SendTransformChangedToSelf(int32_t mask)
{
    // Cleared before anything else, so that a transform without a game object drops its matrix too
    // and a receiver asking for it gets a rebuilt one.
    m_WorldMatrixValid = false;
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    // A mask of -1 marks one that has not been computed yet, so it is worked out here on demand.
    // Objects that don't support the message skip the dispatch.
    int32_t supported = gameObject->GetSupportedMessageMask();
    if (supported == -1)
        supported = gameObject->ComputeMessageMask();
    if ((supported & Velto::kTransformChangedMessage) != 0)
    {
        MessageData data = MessageData::FromInt(mask);
        gameObject->DispatchMessage(kOnTransformChanged, data);
    }
}

void Transform::SendTransformChanged(int32_t mask)
{
    SendTransformChangedToSelf(mask);
    // A descendant changes its world position when an ancestor turns or scales, even if its local
    // values stay the same, so the position bit is added for all of them.
    const int32_t childMask = mask | kPositionChanged;
    ForEachDescendant(*this, [childMask](Transform& child) { child.SendTransformChangedToSelf(childMask); });
}

void Transform::InvalidateWorldMatrixCache()
{
    m_WorldMatrixValid = false;
    // The visitor only clears a flag and runs no handlers, so the lists stay fixed and the cheaper
    // walk applies.
    ForEachDescendant<kListsFixed>(*this, [](Transform& child) { child.m_WorldMatrixValid = false; });
}

// ---- Repair after loading

void Transform::CheckConsistency()
{
    // Has to come before the normalisation, where one NaN component would spread to all four.
    for (int i = 0; i < 4; ++i)
        m_LocalRotation[i] = ZeroIfNotFinite(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        m_LocalPosition[i] = ZeroIfNotFinite(m_LocalPosition[i]);
        m_LocalScale[i] = ZeroIfNotFinite(m_LocalScale[i]);
    }
    m_LocalRotation = NormalizeSafeQuaternion(m_LocalRotation);
    // A repaired scale is classified again, or a zeroed axis would keep the kind of its NaN.
    ClassifyLocalScale();

    if (Transform* father = m_Father.Get())
    {
        // The child's own father link is believed, and a father that doesn't list the child gets
        // the missing entry.
        if (father->FindChild(this) == father->m_Children.end())
            father->m_Children.push_back(TransformReference(this));
    }

    // The index moves on only past an entry that is kept. After an erase the next entry has slid
    // into place i and must be checked there.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i].Get();
        if (!child)
        {
            LogMessageString("CheckConsistency: Transform child can't be loaded", 0, __FILE__, __LINE__,
                             kLogEngineError, GetInstanceID(), 0);
            m_Children.erase(m_Children.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        // The child's father link decides again: an entry for a child that names another father,
        // or none, is dropped from this list, and the child itself is not changed.
        if (child->m_Father.Get() != this)
        {
            LogMessageString("CheckConsistency: Transform child has another parent", 0, __FILE__, __LINE__,
                             kLogEngineError, child->GetInstanceID(), 0);
            m_Children.erase(m_Children.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// ---- Absolute lookup

Transform* FindTransformUnderRoot(std::string_view path, Velto::GameObject& gameObject, bool absolute)
{
    const AllocatorString& name = gameObject.GetNameString();
    // The name is compared as a prefix of the path, not as a segment, so an object whose own name
    // contains a slash can match too.
    if (path.size() < name.size() || path.compare(0, name.size(), std::string_view(name.data(), name.size())) != 0)
        return nullptr;
    // For the path "Car/Wheel" and an object named "Car" the rest is "/Wheel", and after the slash
    // is removed "Wheel" is looked up below it.
    std::string_view rest = path.substr(name.size());
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);

    Transform* transform = gameObject.QueryComponent<Transform>();
    if (!transform)
        return nullptr;
    // An absolute path must begin at a root, so an object of the right name deeper in the
    // hierarchy is passed over.
    if (absolute && transform->GetParent())
        return nullptr;
    if (rest.empty())
        return gameObject.IsActive() ? transform : nullptr;
    Transform* found = transform->FindByPath(rest);
    // FindByPath also walks through inactive transforms, so the activity of the result is checked
    // here at the end.
    return found && found->IsActive() ? found : nullptr;
}

Transform* FindTransformByPath(std::string_view path)
{
    // The leading slash is remembered and removed, since object names are compared without it. A
    // path of "/" alone is then empty and finds nothing.
    const bool absolute = !path.empty() && path.front() == '/';
    if (absolute)
        path.remove_prefix(1);
    if (path.empty())
        return nullptr;
    Velto::GameObject::ActiveLists& lists = Velto::GameObject::ActiveObjectLists();
    // Tagged objects are searched before untagged ones, and the first match wins when several
    // objects fit. A relative path may start at any object in these lists, at any depth.
    for (Velto::GameObject::ActiveList* list : {&lists.tagged, &lists.untagged})
    {
        for (ListNode<Velto::GameObject>* node = list->begin(); node != list->end(); node = node->GetNext())
        {
            if (Transform* found = FindTransformUnderRoot(path, *node->GetData(), absolute))
                return found;
        }
    }
    return nullptr;
}
