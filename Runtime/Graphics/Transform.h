#pragma once
// Transform: the component every game object carries. It holds the local
// rotation, position and scale relative to its father, the list of its
// children and its father, and so the parent-child hierarchy of the scene.
//
// Changes go out as the engine message "OnTransformChanged" with a change mask
// (TransformChangeMask); every descendant of the changed transform receives
// the mask with bit 1 added. The message reaches a game object only when its
// supported-message mask has kTransformChangedMessage.
//
// World matrices: each transform caches its last local-to-world matrix and
// combined scale kind. A change message to the transform or to an ancestor,
// a re-parenting or an after-load clears the cache; the next request fills it
// again from the nearest cached ancestor. The plain world operations
// (GetPosition, GetRotation, TransformPoint, ...) walk the fathers and never
// touch the cache.
//
// Loaded hierarchies are outside input: a file may name a father that does not
// list the child, or make a cycle of fathers or children. CheckConsistency
// (run as RepairAfterLoad) repairs the first; every walk over fathers or
// children stops after visiting more transforms than exist, so a cycle cannot
// make one run forever, and none of them recurses.
//
// Main thread only, apart from the read pass, which the loading thread runs on
// transforms nobody else sees yet.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/AllocatorVector.h"

#include <cstdint>
#include <string_view>

// Classification of a scale. In a combined kind (the whole chain of fathers)
// bit 8 means an odd number of negative world scale components.
enum TransformScaleKind : int32_t
{
    kNoScaleTransform = 1, // unit scale: the scale may be ignored
    kUniformScaleTransform = 2, // uniform and positive
    kNonUniformScaleTransform = 4, // non-uniform (or uniform and not positive, with bit 8)
    kOddNegativeScaleTransform = 8, // mirroring: a component is zero or negative
};

// Bits of the "OnTransformChanged" mask. Writers outside the transform (the
// animation system) may add bits of their own.
enum TransformChangeMask : int32_t
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    kParentChanged = 32,
    kPositionAndRotationChanged = kPositionChanged | kRotationChanged, // 3
    kPositionRotationAndScaleChanged = kPositionAndRotationChanged | kScaleChanged, // 11
    kEverythingChanged = kPositionRotationAndScaleChanged | kParentChanged, // 43
};

// Flags of Transform::SetParent.
enum TransformSetParentFlags : int32_t
{
    // The local values stay; the world values follow the new father.
    kLocalValuesStay = 0,
    // World position, rotation and scale survive the move.
    kWorldPositionStays = 1,
};

class Transform : public Velto::Component
{
    VELTO_DECLARE_CLASS(Transform, Velto::Component)
    VELTO_DECLARE_TRANSFER(Transform)
public:
    typedef CachedPPtr<Transform> TransformReference;
    typedef AllocatorVector<TransformReference> TransformList;
    typedef TransformList::iterator iterator;

    // Scale-kind tolerance: every classification test is |a - b| < this.
    static constexpr float kScaleKindEpsilon = 1e-4f;
    // How deep relative path lookups may nest before they give up.
    static constexpr int32_t kMaxPathNesting = 2000;
    // Entries of the world-matrix fill that live on the stack: the transform
    // and up to 30 uncached ancestors. Longer uncached chains spill to the heap.
    static constexpr int32_t kWorldMatrixChainOnStack = 31;

    // Empty children on the transform's own allocator, no father, unit scale
    // kind, world matrix not cached. The local values come from ResetToDefaults
    // or from reading.
    Transform(BaseAllocator* allocator, int32_t mode);
    // Frees the children list only: father and children are detached by the
    // caller first (RemoveFromParent).
    ~Transform() override;

    // ---- Object slots

    // Invalidates the cache; unless the object was read from a file, sends a
    // change with mask 11.
    void AfterLoad(int32_t mode) override;
    void RepairAfterLoad() override { CheckConsistency(); }
    // Identity rotation, zero position, unit scale; no message.
    void ResetToDefaults() override;
    // kTransformChangedMessage when a component of the game object handles
    // "OnTransformChanged", else 0.
    int32_t GetMessageMask() override;

    // ---- Local state (each setter stores, then sends a change)

    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    // The scale kind of the local scale alone.
    int32_t GetLocalScaleKind() const { return m_ScaleKind; }

    void SetLocalPosition(const Vector3f& position); // mask 1
    void SetLocalRotation(const Quaternionf& rotation); // safely normalized; mask 2
    void SetLocalRotationRaw(const Quaternionf& rotation); // stored unchanged; mask 2
    void SetLocalEulerAngles(const Vector3f& degrees); // mask 2
    Vector3f GetLocalEulerAngles() const; // degrees
    void SetLocalScale(const Vector3f& scale); // mask 11
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale); // mask 11
    // Rotation = normalize(rotation * axis-angle); the axis must be unit.
    void RotateAroundLocalUnitAxis(const Vector3f& axis, float radians);
    // Nothing for an axis whose squared length is at most 1e-5.
    void RotateAroundLocalAxis(const Vector3f& axis, float radians);
    void RotateAroundWorldAxis(const Vector3f& axis, float radians);

    // Direct access for writers that store the local fields themselves (the
    // animation system): afterwards they call ClassifyLocalScale when they wrote
    // the scale, then SendTransformChanged with their own mask.
    Vector3f& GetLocalPositionInternal() { return m_LocalPosition; }
    Quaternionf& GetLocalRotationInternal() { return m_LocalRotation; }
    Vector3f& GetLocalScaleInternal() { return m_LocalScale; }

    // Recomputes the scale kind from the local scale.
    void ClassifyLocalScale() { m_ScaleKind = ClassifyScale(m_LocalScale); }
    static int32_t ClassifyScale(const Vector3f& scale);

    // ---- World position and rotation (walk the fathers; no cache)

    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    Vector3f TransformPoint(const Vector3f& point) const;
    // Through every level's inverse scale (InverseScale: a zero axis stays zero).
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    void SetPosition(const Vector3f& position); // mask 1
    void SetRotation(const Quaternionf& rotation); // mask 2
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation); // mask 3
    // The same stores without a message and without clearing the cache: the
    // cached world matrix keeps its old value until the next change.
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);
    // World 3x3 rotation-and-scale: father's x rotation x scale.
    Matrix3x3f GetRotationAndScale() const;
    // Sets the local scale so that the world rotation-and-scale's diagonal
    // matches m as far as the rotation allows; mask 11.
    void SetRotationAndScale(const Matrix3x3f& m);

    // ---- World matrices

    // Translation x rotation (x scale unless the scale kind is exactly 1);
    // returns the scale kind. Inline: the fill builds one per uncached level.
    int32_t GetLocalMatrix(Matrix4x4f& out) const
    {
        if (m_ScaleKind == kNoScaleTransform)
            out.SetTR(m_LocalPosition, m_LocalRotation);
        else
            out.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
        return m_ScaleKind;
    }
    // The local-to-world matrix through the cache; returns the combined scale kind.
    int32_t UpdateWorldMatrixCache(Matrix4x4f& out) const
    {
        if (m_WorldMatrixValid) [[likely]]
        {
            CopyMatrix_NEON(m_CachedWorldMatrix.m_Data, out.m_Data);
            return m_CachedScaleKind;
        }
        return FillWorldMatrixCache(out);
    }
    Matrix4x4f GetLocalToWorldMatrix() const
    {
        Matrix4x4f out;
        UpdateWorldMatrixCache(out);
        return out;
    }
    // The walking computation of the same matrix: reuses the nearest cached
    // ancestor, stores the result in this transform's cache only.
    int32_t GetLocalToWorldMatrixCachedRecursive(Matrix4x4f& out) const;
    // Uncached; a zero scale axis gives a zero row instead of an infinity.
    Matrix4x4f GetWorldToLocalMatrix() const;
    void GetLocalToWorldMatrixNoScale(Matrix4x4f& out) const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    void GetWorldToLocalMatrixNoScale(Matrix4x4f& out) const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    // World translation x rotation in one walk; returns the combined scale kind.
    int32_t GetWorldTRMatrixAndScaleKind(Matrix4x4f& out) const;
    // Uncached product of the local matrices, the uniform scale as the product
    // of the x scales; returns the OR of the scale kinds. With a non-uniform
    // kind the matrix has no scale and the uniform scale is 1.
    int32_t CalculateLocalToWorldMatrixAndScale(Matrix4x4f& out, float& uniformScale) const;
    // The scale and shear left in world axes when the combined kind (from the
    // cache) is non-uniform, else the identity; returns the combined kind.
    int32_t GetNonUniformScaleMatrix(Matrix4x4f& out) const;
    // The same, taken for uniform scales too.
    int32_t GetScaleMatrix(Matrix4x4f& out) const;
    // Conjugate of the world rotation x the world rotation-and-scale.
    Matrix3x3f GetWorldScaleMatrix() const;
    // The diagonal of GetWorldScaleMatrix.
    Vector3f GetLossyScale() const;
    // Clears bit 2 under bit 4, resolves bit 8.
    static int32_t CombineScaleKind(int32_t bits, const Transform& transform)
    {
        if ((bits & kNonUniformScaleTransform) != 0)
            bits &= ~kUniformScaleTransform;
        return ResolveNegativeScaleFlag(bits, transform);
    }
    // Keeps bit 8 only when an odd number of lossy scale components are negative.
    static int32_t ResolveNegativeScaleFlag(int32_t bits, const Transform& transform)
    {
        return (bits & kOddNegativeScaleTransform) != 0 ? ResolveNegativeScaleFlagSlow(bits, transform) : bits;
    }

    bool IsWorldMatrixCacheValid() const { return m_WorldMatrixValid; }

    // ---- Hierarchy

    // Re-parents under newFather (null: becomes a root); flags from
    // TransformSetParentFlags. False, with nothing changed and no message, when
    // newFather is this transform or one of its descendants.
    bool SetParent(Transform* newFather, int32_t flags);
    // The father, or null for a root.
    Transform* GetParent() const { return m_Father.Get(); }
    // The topmost ancestor; this transform when it has no father.
    Transform* GetRoot();
    // The number of ancestors.
    int32_t GetDepth() const;
    // The child's position in the children, or end.
    iterator FindChild(const Transform* child);
    iterator begin() { return m_Children.begin(); }
    iterator end() { return m_Children.end(); }
    int32_t GetChildrenCount() const { return static_cast<int32_t>(m_Children.size()); }
    // The child at the index, resolved; null outside the range.
    Transform* GetChild(int32_t index) const;
    // Takes this transform out of its father's children; the father reference stays.
    void RemoveFromParent();

    // A slash-separated path relative to this transform ("a/b", "../c"; a
    // leading '/' makes it absolute); null when nothing matches.
    Transform* FindByPath(std::string_view path) const;

    // Dispatches the message to this transform's game object, then to those of
    // all descendants in child order.
    void SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data);

    // ---- Change notification

    // Invalidates this transform's cache, sends "OnTransformChanged" with the
    // mask to its game object, and mask | 1 to every descendant.
    void SendTransformChanged(int32_t mask);
    // Clears the world-matrix cache of this transform and every descendant.
    void InvalidateWorldMatrixCache();

    // ---- Repair after loading

    // Non-finite local values become 0, the rotation is safely normalized, the
    // father lists this transform, and children that cannot be loaded or have
    // another father are dropped (with a log line each).
    void CheckConsistency();

    // ---- Serialized fields, for loaders, cloning and tests

    TransformList& GetChildrenInternal() { return m_Children; }
    const TransformList& GetChildrenInternal() const { return m_Children; }
    TransformReference& GetParentReference() { return m_Father; }
    const TransformReference& GetParentReference() const { return m_Father; }

    // How many transforms exist: no valid walk over fathers or children visits more.
    static int32_t GetLiveTransformCount();

private:
    void SendTransformChangedToSelf(int32_t mask);
    int32_t FillWorldMatrixCache(Matrix4x4f& out) const;
    static int32_t ResolveNegativeScaleFlagSlow(int32_t bits, const Transform& transform);
    // The local position and rotation that give these world values under the current father.
    void ComputeLocalPositionAndRotation(const Vector3f& worldPosition, const Quaternionf& worldRotation,
                                         Vector3f& localPosition, Quaternionf& localRotation) const;

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    int32_t m_ScaleKind = kNoScaleTransform;
    TransformList m_Children;
    TransformReference m_Father;

    // The world-matrix cache: filled by readers, so mutable. On a 16-byte
    // boundary: the product kernel's column loads and stores must not split
    // cache lines, or each level's product stalls on its father's.
    alignas(16) mutable Matrix4x4f m_CachedWorldMatrix;
    mutable int32_t m_CachedScaleKind = kNoScaleTransform;
    mutable bool m_WorldMatrixValid = false;
};

// True when other is the transform itself or one of its ancestors.
bool IsChildOrSameTransform(const Transform& transform, const Transform& other);

// An absolute ("/Root/child") or root-relative ("Root/child") path over the
// active game objects, tagged ones first; null when nothing matches.
Transform* FindTransformByPath(std::string_view path);
// The part of FindTransformByPath for one game object: its name must begin the
// path; an absolute lookup accepts only a root.
Transform* FindTransformUnderRoot(std::string_view path, Velto::GameObject& gameObject, bool absolute);
