/*
 * Turns animation curve keys, each a transform path, class ID, attribute and optional script, into
 * places to write sampled values. A key first finds its component under the root, then its
 * attribute becomes a raw field address, an offset into a script instance, or a packed material
 * property. BuildBindings does this for a whole key set and yields the bound curves, shared
 * material slots, affected transforms and a change mask. SampleAnimation takes the same lookup
 * path one curve at a time and writes the values at once. The binder is one shared instance, whose
 * cached type trees serve later lookups of the same class.
 */
#include "Runtime/Animation/AnimationBinder.h"

#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/FastPropertyName.h"

#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#endif

#include <cmath>
#include <string>

// The address is worked out from the current managed instance at each call, so it should not be
// kept. The cast is unchecked: component must be a MonoBehaviour or null. Null comes back when
// there is no component or no instance, or when built without Mono.
void* ScriptFieldAddress(Object* component, int32_t instanceOffset)
{
#if VELTO_WITH_MONO
    MonoObject* instance = component ? static_cast<MonoBehaviour*>(component)->GetInstance() : nullptr;
    return instance ? reinterpret_cast<uint8_t*>(instance) + instanceOffset : nullptr;
#else
    (void)component;
    (void)instanceOffset;
    return nullptr;
#endif
}

// Without Mono this yields null, so the key carries no script and the component is looked up by
// class ID alone.
MonoScript* CurveScript(const PPtr<MonoScript>& script)
{
#if VELTO_WITH_MONO
    return script.Get();
#else
    (void)script;
    return nullptr;
#endif
}

namespace
{
// A UInt8 field binds as a bool when it carries this flag; without it the field is refused.
constexpr int32_t kMetaFlagBoolByte = 0x100;
// At most nine digits, so the index cannot overflow.
constexpr size_t kMaxMaterialIndexDigits = 9;
// BindAttribute compares these names exactly, BuildBindings tests them as prefixes and
// SampleAnimation builds keys from them, so one spelling has to serve all three.
constexpr const char* kLocalRotation = "m_LocalRotation";
constexpr const char* kLocalPosition = "m_LocalPosition";
constexpr const char* kLocalScale = "m_LocalScale";

// The mask stands in for a modulo and needs a capacity that is a power of two: hash 13 in 8 slots
// gives 5. Going through uint32_t keeps a negative hash from being sign-extended.
size_t HashSlot(int32_t hash, size_t capacity)
{
    return static_cast<size_t>(static_cast<uint32_t>(hash)) & (capacity - 1);
}

// Interpolating between quaternion keys does not keep unit length, so the result is scaled back. A
// length below 0.00001 gives identity, which avoids dividing by almost zero.
Quaternionf NormalizedOrIdentity(const Quaternionf& q)
{
    const float length = std::sqrt(SqrMagnitude(q));
    if (length < 0.00001f)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}
} // namespace

// Each byte is added after a shift by four; bits that reach the top four are folded into bits 4 to
// 7 and cleared, so the result stays below 2^28. Empty text gives 0, and "ab" gives 97 * 16 + 98 =
// 1650. The uint8_t cast keeps bytes above 127 positive on every platform.
uint32_t CurveBindingStringHash(std::string_view text)
{
    uint32_t h = 0;
    for (const char c : text)
    {
        h = (h << 4) + static_cast<uint8_t>(c);
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
        {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

// Results 0 and 1 are moved to 2, so callers never get either. An empty path, attribute "ab" and
// class 111 give 0 ^ 1650 ^ 111 = 1565. The script takes no part, so keys that differ in nothing
// else share a hash and are told apart by the key comparison.
int32_t CurveBindingHash(std::string_view path, std::string_view attribute, int32_t classID)
{
    const uint32_t h =
        CurveBindingStringHash(path) ^ CurveBindingStringHash(attribute) ^ static_cast<uint32_t>(classID);
    return h == 0 || h == 1 ? 2 : static_cast<int32_t>(h);
}

// ---- Key set

CurveBindingKeySet::CurveBindingKeySet() : m_Slots(kInitialKeys * 2)
{
}

// The slot array keeps its grown size, so refilling with as many keys does not rehash.
void CurveBindingKeySet::Clear()
{
    for (CurveBindingKey& slot : m_Slots)
        slot = CurveBindingKey{};
    m_Count = 0;
}

// Linear probing: returns the slot holding an equal key, or else the first free one, where a
// negative bindingIndex means free. With 8 slots, hash 13 tries 5, 6, 7, then wraps to 0. The loop
// has no other exit, so it relies on Insert keeping free slots in the table.
size_t CurveBindingKeySet::Probe(const CurveBindingKey& key) const
{
    const size_t capacity = m_Slots.size();
    size_t i = HashSlot(key.hash, capacity);
    while (m_Slots[i].bindingIndex >= 0 && !(m_Slots[i] == key))
        i = (i + 1) & (capacity - 1);
    return i;
}

// Doubling keeps the capacity a power of two, as HashSlot needs. The swap comes first so that
// Probe works on the new empty table. Every key is placed again because the mask has widened: hash
// 13 moves from slot 5 of 8 to slot 13 of 16.
void CurveBindingKeySet::Grow()
{
    std::vector<CurveBindingKey> old(m_Slots.size() * 2);
    old.swap(m_Slots);
    for (const CurveBindingKey& key : old)
        if (key.bindingIndex >= 0)
            m_Slots[Probe(key)] = key;
}

// The key must carry a bindingIndex of 0 or more, or its slot would still read as free. For a
// duplicate the stored key is returned unchanged and *inserted is false. The reference lasts until
// a later insertion grows the table; with 64 slots that is the 33rd key.
CurveBindingKey& CurveBindingKeySet::Insert(const CurveBindingKey& key, bool* inserted)
{
    // Kept at most half full so that probes stay short.
    if ((m_Count + 1) * 2 > m_Slots.size())
        Grow();
    // Probed after growing, since Grow moves the slots.
    const size_t i = Probe(key);
    *inserted = m_Slots[i].bindingIndex < 0;
    if (*inserted)
    {
        m_Slots[i] = key;
        ++m_Count;
    }
    return m_Slots[i];
}

// Null when probing ends on a free slot. The pointer goes stale once an insertion grows the table.
CurveBindingKey* CurveBindingKeySet::Find(const CurveBindingKey& key)
{
    const size_t i = Probe(key);
    return m_Slots[i].bindingIndex >= 0 ? &m_Slots[i] : nullptr;
}

// ---- Attributes

AnimationBindingResult ParseMaterialAttribute(std::string_view attribute)
{
    // Reads an optional "[index]." prefix, a property name and an optional selector:
    // "[2]._Color.g" is material 2, property _Color, component 1. Without the prefix the index is
    // 0. Each early return hands back the untouched result, which callers take as a refusal.
    AnimationBindingResult result;
    std::string_view rest = attribute;
    int32_t materialIndex = 0;
    if (!rest.empty() && rest.front() == '[')
    {
        // Counts characters read, including the bracket, so it is also the position of the next
        // one. The ninth digit is read at position 9 and accepted; a tenth is refused before it is
        // added.
        size_t digits = 1;
        int32_t value = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        {
            if (digits > kMaxMaterialIndexDigits)
                return result;
            value = value * 10 + (rest[digits] - '0');
            ++digits;
        }
        // The length test comes first because the two tests after it read the characters at digits
        // and digits + 1.
        if (digits + 1 >= rest.size() || rest[digits] != ']' || rest[digits + 1] != '.')
            return result;
        materialIndex = value;
        rest = rest.substr(digits + 2);
    }
    uint32_t kind = kBindMaterialFloat;
    uint32_t component = 0;
    std::string property(rest);
    // With no dot the whole text names a float property. Otherwise the name ends at the first dot
    // and the character after it selects the kind.
    const size_t dot = rest.find('.');
    if (dot != std::string_view::npos)
    {
        property.assign(rest.substr(0, dot));
        if (dot + 1 >= rest.size())
            return result;
        const char selector = rest[dot + 1];
        // Scale and offset take their axis from the final character: "_MainTex.offset.x" gives
        // component 2 and "_MainTex.scale.y" gives 1. Any ending other than x counts as y.
        const char last = attribute.back();
        switch (selector)
        {
        case 'a':
        case 'w': kind = kBindMaterialColorComponent, component = 3; break;
        case 'b':
        case 'z': kind = kBindMaterialColorComponent, component = 2; break;
        case 'g':
        case 'y': kind = kBindMaterialColorComponent, component = 1; break;
        case 'x': kind = kBindMaterialColorComponent, component = 0; break;
        case 'r':
            // A lone "r" is the red component; anything longer, such as "rotation", is the texture
            // rotation.
            if (dot + 2 == rest.size())
                kind = kBindMaterialColorComponent, component = 0;
            else
                kind = kBindMaterialTextureRotation;
            break;
        case 'o': kind = kBindMaterialTextureScaleOffset, component = last == 'x' ? 2 : 3; break;
        case 's': kind = kBindMaterialTextureScaleOffset, component = last == 'x' ? 0 : 1; break;
        default: return result;
        }
    }
    FastPropertyName name;
    name.Init(property.c_str());
    result.ok = true;
    result.propertyIndex = name.index;
    // Packs the kind into the low bits, 20 bits of the name index from bit 4 and the component
    // from bit 28: index 5 with component 2 gives 0x20000050 plus the kind. A larger index is cut
    // here, so the full one is kept in propertyIndex, which ApplyMaterialBinding uses.
    result.kindWord = ((static_cast<uint32_t>(name.index) & 0xFFFFFu) << 4) | (component << 28) | kind;
    result.materialIndex = materialIndex;
    result.target = nullptr;
    return result;
}

AnimationBinder& AnimationBinder::Get()
{
    static AnimationBinder binder;
    return binder;
}

// The first component seen of a class supplies the tree for all later ones, so this suits classes
// whose field layout is the same in every instance.
const TypeTree* AnimationBinder::CachedTypeTree(int32_t classID, Object& component)
{
    std::unique_ptr<TypeTree>& slot = m_TypeTrees[classID];
    if (!slot)
    {
        slot = std::make_unique<TypeTree>();
        GenerateTypeTreeForObject(component, slot.get());
    }
    return slot.get();
}

AnimationBindingResult AnimationBinder::BindAttribute(int32_t classID, Object& component, std::string_view attribute)
{
    AnimationBindingResult result;
    // An exact match on one of the three names gives the member's address directly. Other
    // transform attributes go on to the type tree.
    if (classID == CLASS_Transform)
    {
        auto& transform = static_cast<Transform&>(component);
        if (attribute == kLocalPosition)
            return {true, &transform.GetLocalPositionInternal(), kBindPosition, -1, 0};
        if (attribute == kLocalScale)
            return {true, &transform.GetLocalScaleInternal(), kBindScale, -1, 0};
        if (attribute == kLocalRotation)
            return {true, &transform.GetLocalRotationInternal(), kBindRotation, -1, 0};
    }
    // Must come before the tree lookup: for a material key the component passed in is the
    // renderer, whose fields are not the material's.
    if (classID == CLASS_Material)
        return ParseMaterialAttribute(attribute);

    // Script fields depend on the script, so their trees are never cached.
    std::unique_ptr<TypeTree> scriptTree;
    // Points to either the cached tree or the local script tree. The node found below lies inside
    // it, so the script tree is owned at function scope to outlive its use.
    const TypeTree* tree = nullptr;
    if (classID == CLASS_MonoBehaviour)
    {
        scriptTree = std::make_unique<TypeTree>();
        GenerateTypeTreeForObject(component, scriptTree.get());
        tree = scriptTree.get();
    }
    else
        tree = CachedTypeTree(classID, component);
    const TypeTree* node = TypeTree::FindByPath(*tree, attribute);
    // A script's own field lies in its managed instance, which has no place
    // in the component: it is bound by its offset in the instance.
    const bool inInstance =
        node && node->m_ByteOffset < 0 && classID == CLASS_MonoBehaviour && node->m_InstanceOffset >= 0;
    if (!node || (node->m_ByteOffset < 0 && !inInstance))
        return result;
    // Only float and bool fields can be bound this way; a node of another type leaves the kind at
    // kBindNone and is refused.
    uint32_t kind = kBindNone;
    if (node->m_Type == "float")
        kind = kBindFloat;
    else if (node->m_Type == "bool" || (node->m_Type == "UInt8" && (node->m_MetaFlag & kMetaFlagBoolByte) != 0))
        kind = kBindBool;
    if (kind == kBindNone)
        return result;
    result.ok = true;
    result.kindWord = kind;
    if (inInstance)
        result.instanceOffset = node->m_InstanceOffset;
    else
        result.target = reinterpret_cast<uint8_t*>(&component) + node->m_ByteOffset;
    return result;
}

// An empty path means the root itself. The transform is an output and may be set even when the
// component is not found, so callers test the returned component.
Object* AnimationBinder::FindTargetComponent(const CurveBindingKey& key, Transform& root, Transform*& transform)
{
    transform = key.path.empty() ? &root : root.FindByPath(key.path);
    if (!transform)
        return nullptr;
    Velto::GameObject* go = transform->GetGameObject();
    if (!go)
        return nullptr;
    // Materials are not components, so their curves are looked up through the renderer that holds
    // them.
    const int32_t classID = key.classID == CLASS_Material ? CLASS_Renderer : key.classID;
    ScriptingClassPtr managedClass = nullptr;
#if VELTO_WITH_MONO
    if (key.script)
        managedClass = key.script->GetClass();
#endif
    return GetComponentByClass(*go, classID, managedClass);
}

// The binding indices of the keys must be distinct and lie in 0 to Size() - 1, as they index bound
// directly. Unlike bound and affected, slots is not cleared: entries already there are reused and
// keep their index.
void AnimationBinder::BuildBindings(CurveBindingKeySet& keys, Transform& root, std::vector<BoundCurve>& bound,
                                    std::vector<MaterialBindingSlot>& slots, std::vector<Transform*>& affected,
                                    int32_t& changeMask)
{
    bound.assign(keys.Size(), BoundCurve{});
    affected.clear();
    changeMask = 0;

    // Marks the topmost bound transforms for the walk below.
    auto clearMarks = [](auto& self, Transform& transform) -> void {
        transform.SetTemporaryMark(0);
        for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
            if (Transform* child = transform.GetChild(i))
                self(self, *child);
    };
    // Marks are stored on the transforms and are not reset after a build, so old ones would
    // otherwise be collected as bound.
    clearMarks(clearMarks, root);

    bool removed = false;
    for (CurveBindingKey& key : keys.Slots())
    {
        if (key.bindingIndex < 0)
            continue;
        BoundCurve& entry = bound[static_cast<size_t>(key.bindingIndex)];
        entry = BoundCurve{};
        Transform* transform = nullptr;
        Object* component = FindTargetComponent(key, root, transform);
        const AnimationBindingResult result =
            component ? BindAttribute(key.classID, *component, key.attribute) : AnimationBindingResult{};
        if (!result.ok)
        {
            // The entry stays at its default, whose kind kBindNone marks it as a gap for the
            // compaction below.
            removed = true;
            continue;
        }
        if (key.classID == CLASS_Transform)
        {
            transform->SetTemporaryMark(1);
            if (key.attribute.starts_with(kLocalRotation))
                changeMask |= kRotationChanged;
            else if (key.attribute.starts_with(kLocalPosition))
                changeMask |= kPositionChanged;
            else if (key.attribute.starts_with(kLocalScale))
                changeMask |= kScaleChanged;
        }
        entry.target = result.target;
        entry.kindWord = result.kindWord;
        entry.propertyIndex = result.propertyIndex;
        entry.instanceOffset = result.instanceOffset;
        entry.targetComponent = component;
        if (IsMaterialBindingKind(BindingKind(result.kindWord)))
        {
            // The cast holds because material kinds come only from keys of class Material, for
            // which FindTargetComponent looks up a Renderer.
            auto* renderer = static_cast<Renderer*>(component);
            // One slot serves each pair of renderer and material index, so curves for the r, g, b
            // and a of one color share it.
            size_t s = 0;
            while (s < slots.size() &&
                   !(slots[s].materialIndex == result.materialIndex && slots[s].renderer == renderer))
                ++s;
            if (s == slots.size())
                slots.push_back({result.materialIndex, renderer});
            entry.materialSlot = static_cast<int32_t>(s);
            entry.target = nullptr;
        }
    }

    if (removed)
    {
        // Close the gaps, keeping binding order, and renumber the keys.
        std::vector<int32_t> renumber(bound.size(), -1);
        // If the second of four bindings failed, renumber becomes 0, -1, 1, 2. Since kept never
        // passes i, the copy overwrites no entry that is still to be read.
        size_t kept = 0;
        for (size_t i = 0; i < bound.size(); ++i)
        {
            if (BindingKind(bound[i].kindWord) == kBindNone)
                continue;
            renumber[i] = static_cast<int32_t>(kept);
            bound[kept++] = bound[i];
        }
        bound.resize(kept);
        for (CurveBindingKey& key : keys.Slots())
            if (key.bindingIndex >= 0)
                key.bindingIndex = renumber[static_cast<size_t>(key.bindingIndex)];
    }

    // A marked transform stands for its subtree: its children hear of it
    // through the hierarchy.
    auto collect = [&affected](auto& self, Transform& transform) -> void {
        if (transform.GetTemporaryMark() != 0)
        {
            affected.push_back(&transform);
            return;
        }
        for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
            if (Transform* child = transform.GetChild(i))
                self(self, *child);
    };
    // Walks parents before children: if a bound transform has a bound child, only the parent is
    // listed, and a bound root leaves the root alone in the list.
    collect(collect, root);
}

// When no component is found, result is left as the caller passed it, possibly from an earlier
// curve, so read it only after true.
bool AnimationBinder::BindForSampling(const CurveBindingKey& key, Transform& root, AnimationBindingResult& result,
                                      Object*& component)
{
    Transform* transform = nullptr;
    component = FindTargetComponent(key, root, transform);
    if (!component)
        return false;
    result = BindAttribute(key.classID, *component, key.attribute);
    return result.ok;
}

void ApplyMaterialBinding(const BoundCurve& binding, const MaterialBindingSlot& slot, float value)
{
    Renderer* renderer = slot.renderer;
    // The material count is checked at each write, because the renderer's list may have shrunk
    // since the binding was made.
    if (!renderer || slot.materialIndex >= renderer->GetMaterialCount())
        return;
    Velto::Material* material = renderer->GetUniqueMaterial(slot.materialIndex, false);
    if (!material)
        return;
    FastPropertyName name;
    // The stored index is put in directly, which spares a lookup by string for each sampled value.
    name.index = binding.propertyIndex;
    const int32_t component = BindingComponent(binding.kindWord);
    switch (BindingKind(binding.kindWord))
    {
    case kBindMaterialFloat: material->SetFloat(name, value); break;
    case kBindMaterialColorComponent: material->SetColorComponent(name, component, value); break;
    case kBindMaterialTextureRotation: material->SetTextureRotation(name, value); break;
    case kBindMaterialTextureScaleOffset: material->SetTextureScaleOffsetComponent(name, component, value); break;
    default: break;
    }
}

// Poses the object directly from one clip, with no weights or blending, so each value written
// replaces what was there. Curves that have fewer than two keys or do not bind are skipped, and
// their targets keep their values.
void SampleAnimation(Velto::GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode)
{
    // A temporary state, needed only so that time is wrapped by the same rules as in playback.
    AnimationState wrapper;
    wrapper.Init(clip.GetName(), &clip, 0.0, wrapMode, false);
    const float t = wrapper.WrapTime(time);
    Transform* root = gameObject.QueryComponent<Transform>();
    if (!root)
        return;
    AnimationBinder& binder = AnimationBinder::Get();
    AnimationBindingResult result;
    Object* component = nullptr;
    for (QuaternionCurve& curve : clip.GetRotationCurves())
    {
        if (curve.curve.GetKeyCount() < 2 ||
            !binder.BindForSampling({curve.path, CLASS_Transform, kLocalRotation}, *root, result, component))
            continue;
        *static_cast<Quaternionf*>(result.target) = NormalizedOrIdentity(curve.curve.EvaluateClamp(t));
        // The value was written straight into the member, past any setter, so the component is
        // told afterwards to take it up.
        component->AfterLoad(kAfterLoadAttachedInactive);
    }
    // Positions and scales share this code because both bind to a Vector3f; the attribute passed
    // in selects the member.
    auto sampleVectors = [&](AnimationClip::Vector3Curves& curves, const char* attribute) {
        for (Vector3Curve& curve : curves)
        {
            if (curve.curve.GetKeyCount() < 2 ||
                !binder.BindForSampling({curve.path, CLASS_Transform, attribute}, *root, result, component))
                continue;
            *static_cast<Vector3f*>(result.target) = curve.curve.EvaluateClamp(t);
            component->AfterLoad(kAfterLoadAttachedInactive);
        }
    };
    sampleVectors(clip.GetPositionCurves(), kLocalPosition);
    sampleVectors(clip.GetScaleCurves(), kLocalScale);
    for (FloatCurve& curve : clip.GetFloatCurves())
    {
        if (curve.curve.GetKeyCount() < 2)
            continue;
        const CurveBindingKey key{curve.path, curve.classID, curve.attribute, CurveScript(curve.script)};
        if (!binder.BindForSampling(key, *root, result, component))
            continue;
        const float v = curve.curve.EvaluateClamp(t);
        const uint32_t kind = BindingKind(result.kindWord);
        if (kind == kBindFloat || kind == kBindBool)
        {
            // Resolved right before the write, since a script field is known by its offset and not
            // by a fixed address.
            void* target = FieldTarget(result.target, result.instanceOffset, component);
            if (!target)
                continue;
            // Bools have a dead zone around zero: 0.5 and -0.5 store 1, while 0.0005 stores 0.
            if (kind == kBindFloat)
                *static_cast<float*>(target) = v;
            else
                *static_cast<uint8_t*>(target) = (v > 0.001f || v < -0.001f) ? 1 : 0;
        }
        else
        {
            // A throwaway binding that holds just the fields ApplyMaterialBinding reads, paired
            // with a temporary slot in place of an entry in a slot list.
            BoundCurve binding;
            binding.kindWord = result.kindWord;
            binding.propertyIndex = result.propertyIndex;
            ApplyMaterialBinding(binding, {result.materialIndex, static_cast<Renderer*>(component)}, v);
            // Skips the AfterLoad below, as no field of the component itself was written.
            continue;
        }
        component->AfterLoad(kAfterLoadAttachedInactive);
    }
}
