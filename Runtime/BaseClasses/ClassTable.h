#pragma once
// The table of every engine class (identifier, registered name, base, abstract
// flag) and the start-up list that declares them.
//
// A class whose subsystem is not built yet is a placeholder: it is registered
// from this table, and a concrete one gets a factory for an object with no
// fields (it reads and writes 0 bytes) so that files holding it load. The
// object's C++ type derives from the nearest ancestor that is a real class, so
// code that tests for that ancestor may use it as one.
//
// The table includes no class: each engine library has one registration
// function (RegisterCoreClasses, RegisterPlayerClasses, ...) that runs the
// one of the library below it and hands the table its own classes' declare
// functions with SetEngineClassDeclaration. RegisterAllEngineClasses then
// declares the rows in order, each through the function handed in or as a
// placeholder, so a program that links only the lower libraries gets
// placeholders for every class above them.
//
// Replacing a placeholder with the real class: declare the class with
// VELTO_DECLARE_CLASS (ObjectDefines.h), define it with VELTO_IMPLEMENT_CLASS,
// and hand its DeclareClass in from its library's registration function.
// Name, base and abstract flag must match the row; the class table tests check
// that every registered class does. A base that is only registered on behalf
// of its subclasses hands in its RegisterClassInfo with
// SetEngineClassRegistration instead.

#include "Runtime/BaseClasses/BaseObject.h"

#include <span>

struct EngineClassInfo
{
    int32_t classID;
    const char* name;
    int32_t baseClassID;
    bool isAbstract;
};

typedef int32_t (*DeclareClassFunction)();

// Called by the libraries' registration functions, before
// RegisterAllEngineClasses. Identifiers without a row are ignored.
void SetEngineClassDeclaration(int32_t classID, DeclareClassFunction declare);
void SetEngineClassRegistration(int32_t classID, ClassCallback registerClassInfo);
// A library handed in the class (it is not a placeholder).
bool HasEngineClassDeclaration(int32_t classID);

// The classes declared at start-up, in declaration order.
std::span<const EngineClassInfo> GetDeclaredEngineClasses();
// Every engine class: the declared ones and the bases that are only ever
// registered on behalf of their subclasses (Object, GlobalGameManager, AudioFilter).
const EngineClassInfo* FindEngineClassInfo(int32_t classID);
int32_t GetEngineClassCount();

// Presets the highest class identifier, then declares every engine class in order.
void RegisterAllEngineClasses();

// Registers a class, its bases first, if it is not registered yet: through its
// declared register callback, as Object, or as a placeholder of the table.
// Real classes call it for their base from RegisterClassInfo.
void EnsureClassRegistered(int32_t classID);

// Constructs a placeholder object for classID whose C++ type derives from the
// class that registered the producer.
typedef Object* (*PlaceholderProducer)(BaseAllocator* allocator, int32_t mode, int32_t classID);
void SetPlaceholderProducer(int32_t classID, PlaceholderProducer producer);

// A placeholder object: the C++ type of a real base class, the class
// identifier of the placeholder class, no fields of its own and no transfer.
template <class Base>
class PlaceholderObject final : public Base
{
public:
    PlaceholderObject(BaseAllocator* allocator, int32_t mode, int32_t classID)
        : Base(allocator, mode), m_PlaceholderClassID(classID)
    {
    }

    int32_t GetClassID() const override { return m_PlaceholderClassID; }
    void VirtualBuildTypeTree(TypeTreeBuilder&) override {}
    void VirtualWriteFields(BinaryWriter&) override {}
    void VirtualReadFieldsSwapped(SwappedBinaryReader&) override {}
    void VirtualReadFields(BinaryReader&) override {}
    void VirtualRemapReferences(ReferenceRemapper&) override {}

private:
    int32_t m_PlaceholderClassID;
};
