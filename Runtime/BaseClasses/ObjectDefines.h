#pragma once
// Declaring an engine class.
//
// In the header, first thing in the class body:
//     class Transform : public Component
//     {
//         VELTO_DECLARE_CLASS(Transform, Component)
//     public:
//         Transform(BaseAllocator* allocator, int32_t mode);
//         ...
// (VELTO_DECLARE_ABSTRACT_CLASS for classes without instances of their own.)
// Every engine class has a constructor taking (allocator, creation mode).
//
// In the source file:
//     VELTO_IMPLEMENT_CLASS(Transform)
// or, with start-up callbacks (any may be nullptr; the initialiser runs when
// the class registers, the post-initialiser after the graphics device exists,
// where classes register their message handlers):
//     VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Renderer, &InitRenderer, &Renderer::PostInitializeClass, nullptr)
//
// This gives the class kClassID, GetClassID, Create (the registry factory),
// DeclareClass and RegisterClassInfo.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Utilities/BaseAllocator.h"

#include <cstddef>
#include <new>
#include <type_traits>

#define VELTO_DECLARE_CLASS_WITH_ID(TYPE, PARENT, CLASS_ID, IS_ABSTRACT)                                               \
public:                                                                                                                \
    using Super = PARENT;                                                                                              \
    static constexpr int32_t kClassID = (CLASS_ID);                                                                    \
    static constexpr bool kIsAbstract = (IS_ABSTRACT);                                                                 \
    static const char* GetClassStringStatic()                                                                          \
    {                                                                                                                  \
        return #TYPE;                                                                                                  \
    }                                                                                                                  \
    int32_t GetClassID() const override                                                                                \
    {                                                                                                                  \
        return kClassID;                                                                                               \
    }                                                                                                                  \
    static Object* Create(BaseAllocator* allocator, int32_t mode);                                                     \
    static int32_t DeclareClass();                                                                                     \
    static void RegisterClassInfo();

#define VELTO_DECLARE_CLASS(TYPE, PARENT) VELTO_DECLARE_CLASS_WITH_ID(TYPE, PARENT, ClassID(TYPE), false)
#define VELTO_DECLARE_ABSTRACT_CLASS(TYPE, PARENT) VELTO_DECLARE_CLASS_WITH_ID(TYPE, PARENT, ClassID(TYPE), true)

#define VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, INITIALIZE, POST_INITIALIZE, CLEANUP)                               \
    Object* TYPE::Create(BaseAllocator* allocator, int32_t mode)                                                       \
    {                                                                                                                  \
        return ProduceObject<TYPE>(allocator, mode);                                                                   \
    }                                                                                                                  \
    int32_t TYPE::DeclareClass()                                                                                       \
    {                                                                                                                  \
        Object::AddClassCallbacks(TYPE::kClassID, &TYPE::RegisterClassInfo, (POST_INITIALIZE), (CLEANUP));             \
        return TYPE::kClassID;                                                                                         \
    }                                                                                                                  \
    void TYPE::RegisterClassInfo()                                                                                     \
    {                                                                                                                  \
        if (RegisterClassInfoOf<TYPE>())                                                                               \
            CallClassCallback(INITIALIZE);                                                                             \
    }

#define VELTO_IMPLEMENT_CLASS(TYPE) VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, nullptr, nullptr, nullptr)

// The registry factory of T: allocate T's size through the allocator and construct.
template <class T>
Object* ProduceObject(BaseAllocator* allocator, int32_t mode)
{
    if constexpr (T::kIsAbstract)
    {
        return nullptr;
    }
    else
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "allocators align to max_align_t");
        void* memory = allocator->Allocate(sizeof(T));
        return new (memory) T(allocator, mode);
    }
}

// A placeholder of some class derived from T, built on T.
template <class T>
Object* ProducePlaceholderOn(BaseAllocator* allocator, int32_t mode, int32_t classID)
{
    void* memory = allocator->Allocate(sizeof(PlaceholderObject<T>));
    return new (memory) PlaceholderObject<T>(allocator, mode, classID);
}

// Registers T's record after its base; false when T was already registered.
template <class T>
bool RegisterClassInfoOf()
{
    if (Object::FindClassRecord(T::kClassID))
        return false;
    EnsureClassRegistered(T::Super::kClassID);
    Object::AddClassToRegistry(T::kClassID, T::Super::kClassID, T::GetClassStringStatic(),
                               static_cast<int32_t>(sizeof(T)), &T::Create, T::kIsAbstract);
    if constexpr (!std::is_abstract_v<T> && !std::is_final_v<T>)
        SetPlaceholderProducer(T::kClassID, &ProducePlaceholderOn<T>);
    return true;
}

inline void CallClassCallback(ClassCallback callback)
{
    if (callback)
        callback();
}
