/*
 * Turns a component's text into a mesh that the mesh renderer beside it draws. RebuildMesh passes
 * the fields to a TextMeshBuilder, lays the text out in the chosen or default font and copies the
 * result into a mesh that GetMesh creates on first use and the destructor destroys. It runs when
 * an active component loads, when SetText changes the text, and for all text meshes through
 * RebuildAllTextMeshes. ApplyToMeshRenderer only points the renderer at the mesh and lays out
 * nothing.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <memory>
#include <vector>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TextMesh, nullptr, &TextMesh::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(TextMesh)

namespace
{
constexpr const char* kTextMeshSourceFile = "Runtime/Filters/Misc/TextMesh";
// Hidden and never saved: the mesh is the component's, rebuilt from its text.
constexpr int32_t kTextMeshObjectFlags = 13;

// One reference shared by all text meshes, constructed on first use instead of during static
// initialisation.
PPtr<Font>& TextMeshDefaultFont()
{
    static PPtr<Font> font;
    return font;
}
} // namespace

template <class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_Text);
    // The text can have any length, so the stream is realigned before the numbers.
    transfer.Align();
    TRANSFER(m_OffsetZ);
    TRANSFER(m_CharacterSize);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_Anchor);
    TRANSFER(m_Alignment);
    TRANSFER(m_TabSize);
    TRANSFER(m_FontSize);
    TRANSFER(m_FontStyle);
    TRANSFER(m_Font);
}

void TextMesh::InitializeClass()
{
    // Lets a renderer added after this component still receive the mesh.
    RegisterMessageHandler<TextMesh, &TextMesh::DidAddComponent>(kOnDidAddComponent);
}

TextMesh::TextMesh(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode)
{
}

TextMesh::~TextMesh()
{
    if (Mesh* mesh = m_Mesh.Get())
        Object::Destroy(mesh);
}

void TextMesh::ResetToDefaults()
{
    Velto::Component::ResetToDefaults();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_TabSize = 4.0f;
}

void TextMesh::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    if (IsActive())
    {
        ApplyToMeshRenderer();
        RebuildMesh();
    }
}

void TextMesh::SetText(const std::string& text)
{
    // A rebuild lays out the whole text and refills the mesh, so setting the same text again costs
    // only this comparison.
    if (text == m_Text)
        return;
    m_Text = text;
    RebuildMesh();
}

// A found font is remembered; a failed lookup is not, so the next call tries again. The result can
// be null.
Font* TextMesh::GetDefaultFont()
{
    PPtr<Font>& reference = TextMeshDefaultFont();
    if (Font* font = reference.Get())
        return font;
    Font* font = GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
    if (font)
        reference = font;
    return font;
}

Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    return GetDefaultFont();
}

// The new mesh gets its defaults, its wake-up and its flags before m_Mesh refers to it. Returns
// null when creation fails.
Mesh* TextMesh::GetMesh()
{
    if (Mesh* mesh = m_Mesh.Get())
        return mesh;
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    if (!mesh)
        return nullptr;
    mesh->ResetToDefaults();
    mesh->AfterLoad(kAfterLoadCreatedAtRuntime);
    mesh->SetObjectFlags(kTextMeshObjectFlags);
    m_Mesh = mesh;
    return mesh;
}

void TextMesh::ApplyToMeshRenderer()
{
    if (!IsActive())
        return;
    if (MeshRenderer* renderer = GetGameObject()->QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(PPtr<Mesh>(GetMesh()));
}

// Works without a font, a game object or a renderer: the mesh is then empty or simply not
// assigned. Only a failed mesh creation stops it early.
void TextMesh::RebuildMesh()
{
    Mesh* mesh = GetMesh();
    if (!mesh)
        return;
    ++m_RebuildCount;

    Font* font = GetFont();
    TextMeshBuilder builder;
    builder.SetText(m_Text);
    builder.m_ZOffset = m_OffsetZ;
    builder.m_Alignment = m_Alignment;
    builder.m_Anchor = m_Anchor;
    builder.m_LineSpacing = m_LineSpacing;
    builder.m_CharacterSize = m_CharacterSize;
    builder.m_FontSize = m_FontSize;
    builder.m_FontStyle = m_FontStyle;
    builder.m_PixelCorrect = false;
    if (font)
    {
        builder.SetFont(font);
        // Pixel fonts: 10 pixels make one unit at character size 1.
        if (!font->m_GridFont)
            builder.m_CharacterSize *= 0.1f;
        // Must follow the scaling above, as it uses the scaled character size. For a pixel font
        // with a space of 8, tab size 4 and character size 1, this is 4 * 8 * 0.1 = 3.2.
        builder.m_TabWidth = m_TabSize * font->GetTabWidth() * builder.m_CharacterSize;
    }

    // 4 vertices per unit with 16-bit indices: beyond this the indices
    // would wrap and the mesh refuse the vertices.
    std::vector<uint16_t> units = builder.GetText();
    if (units.size() > size_t(kMaxTextUnits))
    {
        // Logged once per component, since a long text would otherwise repeat the message on every
        // rebuild.
        if (!m_LoggedTruncation)
        {
            m_LoggedTruncation = true;
            LogMessageString("Text mesh '" + std::string(GetName()) + "' shows only the first " +
                                 std::to_string(kMaxTextUnits) + " characters of its text.",
                             0, kTextMeshSourceFile, 0, kLogEngineError, GetInstanceID(), 0);
        }
        units.resize(size_t(kMaxTextUnits));
        // `units` is a separate copy, so the shortened text has to be handed back to the builder.
        builder.SetText(std::move(units));
    }

    if (Velto::GameObject* gameObject = GetGameObject())
        if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(PPtr<Mesh>(mesh));

    mesh->Clear();

    // Counted after the cut above, so the buffers match the text that Generate will see. Generate
    // reports the part it filled through vertexCount and indexCount.
    const size_t unitCount = builder.GetText().size();
    std::unique_ptr<TextMeshVertex[]> vertices(new TextMeshVertex[unitCount * TextMeshBuilder::kVerticesPerUnit]);
    std::unique_ptr<uint16_t[]> indices(new uint16_t[unitCount * TextMeshBuilder::kIndicesPerUnit]);
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds = AABB::zero;
    // Without any font (not even the built-in one) the mesh stays empty.
    if (font)
        builder.Generate(vertices.get(), indices.get(), vertexCount, indexCount, bounds);

    // The builder's vertices are interleaved, while the mesh takes one array per channel.
    std::vector<Vector3f> positions(static_cast<size_t>(vertexCount));
    std::vector<Vector2f> uv(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
    {
        positions[size_t(i)] = vertices[size_t(i)].position;
        uv[size_t(i)] = vertices[size_t(i)].uv;
    }
    mesh->SetVertices(positions.data(), vertexCount);
    mesh->SetUV(uv.data(), vertexCount);
    mesh->SetBounds(bounds);
    mesh->SetSubMeshCount(1);
    mesh->SetSubMeshIndices(indices.get(), indexCount, 0, Mesh::kIndices16Bit | Mesh::kRebuildCollisionTriangles);
    mesh->SetChannelsDirty(true, true);
}

void TextMesh::RebuildAllTextMeshes()
{
    // RebuildMesh can create a Mesh object, so the list is complete before the first rebuild
    // starts.
    std::vector<Object*> textMeshes;
    Object::FindAllDerivedObjectPointers(CLASS_TextMesh, &textMeshes, false);
    for (Object* object : textMeshes)
        static_cast<TextMesh*>(object)->RebuildMesh();
}

// The added component is not examined: if it is a renderer it gets the mesh, otherwise an existing
// renderer is given the same one again.
void TextMesh::DidAddComponent(Velto::Component* /*component*/)
{
    ApplyToMeshRenderer();
}
