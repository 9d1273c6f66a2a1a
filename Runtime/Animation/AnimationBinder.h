#pragma once
// Curve binding: turns a clip curve's symbolic target (path below the
// animated game object, component class, attribute, script) into a direct
// write target: a transform's local rotation, position or scale, a float or
// bool field found through the component's type tree, or a material property
// reached through the renderer. Main thread only.

#include "Runtime/Animation/AnimationClip.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class Object;
class Renderer;
class Transform;
class TypeTree;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

// Value kinds a binding writes.
enum AnimationBindingKind : uint32_t
{
    kBindNone = 0,
    kBindFloat = 1,
    kBindRotation = 2,
    kBindPosition = 3,
    kBindScale = 4,
    kBindBool = 5,
    kBindMaterialFloat = 6,
    kBindMaterialColorComponent = 7,
    kBindMaterialTextureRotation = 8,
    kBindMaterialTextureScaleOffset = 9,
};

// The kind word: bits 0-3 the kind; material kinds add the property name's
// identifier in bits 4-23 and the component in bits 28-31.
inline uint32_t BindingKind(uint32_t kindWord)
{
    return kindWord & 0xFu;
}
inline int32_t BindingComponent(uint32_t kindWord)
{
    return static_cast<int32_t>(kindWord >> 28);
}
inline bool IsMaterialBindingKind(uint32_t kind)
{
    return kind >= kBindMaterialFloat && kind <= kBindMaterialTextureScaleOffset;
}

// The classic ELF string hash.
uint32_t CurveBindingStringHash(std::string_view text);
// A curve's binding hash: 0 and 1 are replaced by 2, since 0 means "not computed".
int32_t CurveBindingHash(std::string_view path, std::string_view attribute, int32_t classID);

// The script a curve's property belongs to. Without the managed runtime no
// script component exists, so no curve names one.
MonoScript* CurveScript(const PPtr<MonoScript>& script);

struct CurveBindingKey
{
    std::string_view path;
    int32_t classID = 0;
    std::string_view attribute;
    MonoScript* script = nullptr;
    int32_t hash = 0;
    int32_t bindingIndex = -1;

    friend bool operator==(const CurveBindingKey& a, const CurveBindingKey& b)
    {
        return a.hash == b.hash && a.classID == b.classID && a.path == b.path && a.attribute == b.attribute &&
               a.script == b.script;
    }
};

// Open-addressing set of binding keys. Slots are kept across rebuilds, so
// a rebind of up to kInitialKeys keys allocates nothing after the first.
class CurveBindingKeySet
{
public:
    static constexpr size_t kInitialKeys = 1024;

    CurveBindingKeySet();
    void Clear();
    // The equal key already present, else the key inserted with the given index.
    CurveBindingKey& Insert(const CurveBindingKey& key, bool* inserted);
    CurveBindingKey* Find(const CurveBindingKey& key);
    size_t Size() const { return m_Count; }

    // Slots in the set's own order; an unused slot has binding index -1.
    std::vector<CurveBindingKey>& Slots() { return m_Slots; }

private:
    void Grow();
    size_t Probe(const CurveBindingKey& key) const;

    std::vector<CurveBindingKey> m_Slots;
    size_t m_Count = 0;
};

struct BoundCurve
{
    // The address the sampler writes; for material kinds the position of the
    // material slot in the component's slot list.
    void* target = nullptr;
    uint32_t kindWord = 0;
    // A material kind's whole property index: a built-in name keeps its kind
    // in the top bits, which the 20 bits of the kind word cannot carry.
    int32_t propertyIndex = -1;
    // Bit i: active state i has a curve for this binding.
    uint32_t stateMask = 0;
    // The transform, component or renderer that owns the target.
    Object* targetComponent = nullptr;
    // Material slot position (material kinds only).
    int32_t materialSlot = -1;
    // A script field's offset in the script's managed instance, else -1. The
    // collector may move or replace the instance, so its address is formed
    // at each write (target stays null).
    int32_t instanceOffset = -1;
};

struct MaterialBindingSlot
{
    int32_t materialIndex = 0;
    Renderer* renderer = nullptr;
};

struct AnimationBindingResult
{
    bool ok = false;
    void* target = nullptr;
    uint32_t kindWord = 0;
    int32_t propertyIndex = -1;
    int32_t materialIndex = 0;
    // Script fields: the offset in the managed instance (target null).
    int32_t instanceOffset = -1;
};

// The address of a script field in the component's current managed
// instance; null when the script has none.
void* ScriptFieldAddress(Object* component, int32_t instanceOffset);

// Where a float or bool binding writes now; null: skip the write.
inline void* FieldTarget(void* target, int32_t instanceOffset, Object* component)
{
    return instanceOffset < 0 ? target : ScriptFieldAddress(component, instanceOffset);
}
inline void* FieldTarget(const BoundCurve& binding)
{
    return FieldTarget(binding.target, binding.instanceOffset, binding.targetComponent);
}

// Parses a material attribute ("[1]._Color.a", "_MainTex.offset.y",
// "_Shininess"). The index prefix holds at most nine digits.
AnimationBindingResult ParseMaterialAttribute(std::string_view attribute);

class AnimationBinder
{
public:
    // The process-wide binder, made on first use.
    static AnimationBinder& Get();

    AnimationBindingResult BindAttribute(int32_t classID, Object& component, std::string_view attribute);

    // Resolves every key of the set below the root into the bound-curve list
    // (indexed by binding index), dropping keys that do not resolve and
    // renumbering the rest. Fills the affected transforms and change mask.
    void BuildBindings(CurveBindingKeySet& keys, Transform& root, std::vector<BoundCurve>& bound,
                       std::vector<MaterialBindingSlot>& slots, std::vector<Transform*>& affected, int32_t& changeMask);

    // One key below the root, without a component: for posing from a clip.
    bool BindForSampling(const CurveBindingKey& key, Transform& root, AnimationBindingResult& result,
                         Object*& component);

private:
    const TypeTree* CachedTypeTree(int32_t classID, Object& component);
    Object* FindTargetComponent(const CurveBindingKey& key, Transform& root, Transform*& transform);

    std::unordered_map<int32_t, std::unique_ptr<TypeTree>> m_TypeTrees;
};

// Poses the hierarchy below the game object from one clip at one time: every
// curve with two keys or more written on its own, without blending.
void SampleAnimation(Velto::GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode);

// Writes one sampled value to a material binding (no-op when the renderer
// has fewer materials than the index asks).
void ApplyMaterialBinding(const BoundCurve& binding, const MaterialBindingSlot& slot, float value);
