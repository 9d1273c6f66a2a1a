#pragma once
// Persistent object references. Objects refer to each other by instance
// identifier so that references survive loading, unloading and cloning.
//
// PPtr<T> holds the identifier and resolves it on every Get: the live object,
// else (for a file object that is not loaded) the object loaded now through the
// persistent manager. CachedPPtr<T> holds one pointer-sized word: 0, the
// resolved object, or the identifier with bit 0 set until the first Get.
//
// Resolution is for the main thread (it reads the live-object map without
// locking); other threads use Object::FindByInstanceID or
// Object::FindOrLoadByInstanceID. A reference whose target is not a T (a file
// naming an object of another class) resolves to null.

#include "Runtime/BaseClasses/BaseObject.h"

#include <cstdint>
#include <type_traits>

namespace pptr_detail
{
// PPtr<Object>::Get: 0 is none; then the live object; then a load (only file
// identifiers, which are positive, can load).
inline Object* Resolve(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::LookupInstanceID(instanceID))
        return object;
    return LoadObjectByInstanceID(instanceID);
}

template <class T>
T* CastChecked(Object* object)
{
    if constexpr (T::kClassID == CLASS_Object)
        return object;
    else
        return object && Object::IsDerivedFrom(object, T::kClassID) ? static_cast<T*>(object) : nullptr;
}
} // namespace pptr_detail

template <class T>
class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(int32_t instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object ? object->GetInstanceID() : 0) {}
    template <class Derived>
    requires std::is_base_of_v<T, Derived> PPtr(const PPtr<Derived>& other) : m_InstanceID(other.GetInstanceID()) {}

    PPtr& operator=(const T* object)
    {
        m_InstanceID = object ? object->GetInstanceID() : 0;
        return *this;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    // No target named; says nothing about whether the target still exists.
    bool IsNull() const { return m_InstanceID == 0; }

    T* Get() const { return pptr_detail::CastChecked<T>(pptr_detail::Resolve(m_InstanceID)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    // The type name of the serialized reference node is "PPtr<" + this + ">".
    static const char* GetTargetClassName() { return T::GetClassStringStatic(); }

    friend bool operator==(const PPtr& a, const PPtr& b) { return a.m_InstanceID == b.m_InstanceID; }
    friend bool operator<(const PPtr& a, const PPtr& b) { return a.m_InstanceID < b.m_InstanceID; }

private:
    int32_t m_InstanceID = 0;
};

template <class T>
class CachedPPtr
{
    static_assert(alignof(Object) >= 2, "bit 0 of a cached object pointer must be free");

public:
    CachedPPtr() = default;
    CachedPPtr(T* object) : m_Word(reinterpret_cast<uintptr_t>(object)) {}

    CachedPPtr& operator=(T* object)
    {
        m_Word = reinterpret_cast<uintptr_t>(object);
        return *this;
    }

    // Stores an identifier to be resolved on first use (what reading a file does).
    void SetUnresolvedInstanceID(int32_t instanceID)
    {
        m_Word = instanceID == 0 ? 0 : static_cast<uintptr_t>(static_cast<intptr_t>(instanceID)) | 1u;
    }

    // The identifier the reference stands for.
    int32_t GetInstanceID() const
    {
        const uintptr_t word = m_Word;
        if (word == 0 || (word & 1u) != 0)
            return DecodeInstanceID(word);
        return reinterpret_cast<const T*>(word)->GetInstanceID();
    }

    // Resolves once: afterwards the word holds the object, or 0 when it was not
    // found (for good; the identifier is not kept).
    T* Get() const
    {
        const uintptr_t word = m_Word;
        if ((word & 1u) != 0) [[unlikely]]
        {
            T* object = pptr_detail::CastChecked<T>(pptr_detail::Resolve(DecodeInstanceID(word)));
            m_Word = reinterpret_cast<uintptr_t>(object);
            return object;
        }
        return reinterpret_cast<T*>(word);
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool IsResolved() const { return (m_Word & 1u) == 0; }
    // 0, the object, or identifier | 1.
    uintptr_t GetWord() const { return m_Word; }

    static const char* GetTargetClassName() { return T::GetClassStringStatic(); }

private:
    static int32_t DecodeInstanceID(uintptr_t word)
    {
        return static_cast<int32_t>(static_cast<intptr_t>(word & ~static_cast<uintptr_t>(1)));
    }

    mutable uintptr_t m_Word = 0;
};
