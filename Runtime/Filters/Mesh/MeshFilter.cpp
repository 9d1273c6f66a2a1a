/*
 * Keeps one serialized mesh reference and passes it on to a MeshRenderer found on the same game
 * object. Loading and the arrival of a component both go through AssignMeshToRenderer, which
 * compares before it sets, while SetSharedMesh stores the reference and hands it over at once.
 * Without a game object or a renderer the reference just stays here until a later hand-over.
 */
#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MeshFilter, nullptr, &MeshFilter::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(MeshFilter)

template <class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Mesh);
}

void MeshFilter::InitializeClass()
{
    RegisterMessageHandler<MeshFilter, &MeshFilter::DidAddComponent>(kOnDidAddComponent);
}

MeshFilter::MeshFilter(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode)
{
}

MeshFilter::~MeshFilter() = default;

void MeshFilter::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    if (Velto::GameObject* gameObject = GetGameObject())
        if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(m_Mesh);
}

void MeshFilter::AssignMeshToRenderer()
{
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>();
    // The comparison spares a renderer that already holds this mesh another update, as
    // DidAddComponent runs whatever kind of component was added.
    if (renderer && renderer->GetSharedMesh() != m_Mesh)
        renderer->SetSharedMesh(m_Mesh);
}

bool MeshFilter::GetMeshBounds(AABB& out) const
{
    const Mesh* mesh = m_Mesh.Get();
    if (!mesh)
        return false;
    out = mesh->GetBounds();
    return true;
}

void MeshFilter::DidAddComponent(Velto::Component* /*component*/)
{
    AssignMeshToRenderer();
}
