/*
 * Lays out a string with the TextMeshBuilder and either draws it over a camera's pixel rect or
 * measures the rect it covers. Draw and GetScreenRect take their font from GetFontAndMaterial and
 * their layout from SetupTextMeshBuilder, so both work on the same glyph layout, but each maps it
 * to the screen with its own arithmetic: a change to the placement belongs in both. The
 * pixel-correct flag selects between two mappings, one in pixels and one in viewport fractions.
 * Elements share the default font reference, which CleanupClass empties.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <vector>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(GUIText, nullptr, nullptr, &GUIText::CleanupClass)
VELTO_IMPLEMENT_TRANSFER(GUIText)

namespace
{
constexpr const char* kSourceFile = "Runtime/Camera/RenderLayers/GUIText";
// The flag the stored type tree carries on the text, anchor and alignment.
constexpr TransferMetaFlags kGUITextFieldFlags = 0x800;
// Position and first texture coordinate: the layout's 20-byte vertices.
constexpr uint32_t kTextVertexChannels = (1u << kVertexChannelVertex) | (1u << kVertexChannelTexCoord0);
// Bits 0 and 3, 1 + 8. The builder writes its vertices straight into the chunk, so this mask has
// to describe exactly the vertex that Generate produces.
static_assert(kTextVertexChannels == 9);
// Viewport units per layout unit at scale 1, when not pixel correct.
constexpr float kViewportPerUnit = 0.05f;

PPtr<Font>& DefaultFontReference()
{
    // Built at the first call, so it depends on no static initialisation order. It holds a
    // reference and not a pointer: once the font object is gone it resolves to null, and
    // GetDefaultFont fetches again.
    static PPtr<Font> font;
    return font;
}

void LogPlain(const char* message)
{
    LogMessage(message, 0, kSourceFile, 0, kLogEngineInfo, 0, 0);
}

float SnapToPixel(float value)
{
    // Halves go upward, also below zero: 2.5 gives 3 and -2.5 gives -2, so the rounding does not
    // change direction at the origin.
    return std::floor(value + 0.5f);
}
} // namespace

template <class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    // The order of the calls below is the stored layout. The text can end at any byte offset,
    // hence the Align after it; the two 16-bit fields that follow fill four bytes together. The
    // truncation flag is not stored.
    transfer.SetVersion(3);
    TRANSFER_WITH_FLAGS(m_Text, kGUITextFieldFlags);
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_Anchor, kGUITextFieldFlags);
    TRANSFER_WITH_FLAGS(m_Alignment, kGUITextFieldFlags);
    TRANSFER(m_PixelOffset);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_TabSize);
    TRANSFER(m_Font);
    TRANSFER(m_Material);
    TRANSFER(m_FontSize);
    TRANSFER(m_FontStyle);
    TRANSFER(m_PixelCorrect);
}

GUIText::GUIText(BaseAllocator* allocator, int32_t mode) : GUIElement(allocator, mode)
{
}

// Text, font, material, font size and font style keep their values here.
void GUIText::ResetToDefaults()
{
    GUIElement::ResetToDefaults();
    m_Anchor = 0;
    m_Alignment = 0;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelCorrect = true;
}

Font* GUIText::GetDefaultFont()
{
    PPtr<Font>& reference = DefaultFontReference();
    if (Font* font = reference.Get())
        return font;
    Font* font = GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
    if (font)
        reference = font;
    return font;
}

void GUIText::CleanupClass()
{
    // Lets go of the reference without destroying the font; a later GetDefaultFont would fetch it
    // again.
    DefaultFontReference() = PPtr<Font>();
}

std::pair<Font*, Velto::Material*> GUIText::GetFontAndMaterial()
{
    Font* font = m_Font.Get();
    Velto::Material* material = m_Material.Get();
    // The element's own material wins over the one its font brings.
    if (font && !material)
        material = font->m_DefaultMaterial.Get();
    if (font && material)
        return {font, material};

    Font* defaultFont = GetDefaultFont();
    if (!defaultFont)
    {
        LogPlain("Couldn't load default font!");
        return {nullptr, nullptr};
    }
    // Tested on every call, not only when the font is fetched: a material
    // that failed once must not let a font through without one.
    Velto::Material* defaultMaterial = defaultFont->m_DefaultMaterial.Get();
    if (!defaultMaterial)
    {
        LogPlain("Couldn't load default font material!");
        return {nullptr, nullptr};
    }
    // The halves fall back separately, so the pair can be mixed: an element with only a material
    // gets the default font drawn with that material, and a font that has no material at all
    // borrows the default font's.
    return {font ? font : defaultFont, material ? material : defaultMaterial};
}

Font* GUIText::GetFont()
{
    if (Font* font = m_Font.Get())
        return font;
    return GetDefaultFont();
}

void GUIText::SetupTextMeshBuilder(TextMeshBuilder& builder, Font& font)
{
    builder.SetFont(&font);
    builder.SetText(m_Text);
    // Past this the 16-bit indices of one chunk would wrap; the text comes
    // from files, so it is cut rather than trusted.
    if (builder.GetText().size() > size_t(kMaxTextUnits))
    {
        if (!m_LoggedTruncation)
        {
            // Set before logging and never cleared, so a later text that is also too long is cut
            // without another message.
            m_LoggedTruncation = true;
            const Velto::GameObject* gameObject = GetGameObject();
            LogMessageString("GUI text '" + std::string(gameObject ? gameObject->GetName() : "") +
                                 "' shows only the first " + std::to_string(kMaxTextUnits) + " characters of its text.",
                             0, kSourceFile, 0, kLogEngineError, GetInstanceID(), 0);
        }
        std::vector<uint16_t> units = builder.GetText();
        units.resize(size_t(kMaxTextUnits));
        builder.SetText(std::move(units));
    }
    builder.m_ZOffset = 0.0f;
    builder.m_Alignment = m_Alignment;
    builder.m_Anchor = m_Anchor;
    // Grid fonts keep 1 in both modes. For other fonts that scale, a glyph 20 pixels wide becomes
    // 2 units, which at transform scale 1 is 2 * 0.05 = 0.1 of the viewport.
    builder.m_CharacterSize = 1.0f;
    // Pixel fonts: 10 pixels make one unit when the text scales.
    if (!m_PixelCorrect && !font.m_GridFont)
        builder.m_CharacterSize *= 0.1f;
    builder.m_LineSpacing = m_LineSpacing;
    // The tab size counts multiples of the font's own tab width, so it follows a change of font.
    builder.m_TabWidth = m_TabSize * font.GetTabWidth();
    builder.m_PixelCorrect = m_PixelCorrect;
    builder.m_FontSize = m_FontSize;
    builder.m_FontStyle = m_FontStyle;
}

namespace
{
void GetPlacement(Velto::GameObject* gameObject, Vector3f& position, Vector3f& scale)
{
    // Without a transform the text sits at the viewport's origin, unscaled.
    position = Vector3f(0.0f, 0.0f, 0.0f);
    scale = Vector3f(1.0f, 1.0f, 1.0f);
    if (Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr)
    {
        position = transform->GetPosition();
        scale = transform->GetLossyScale();
    }
}
} // namespace

Rectf GUIText::GetScreenRect(const Rectf& cameraPixelRect)
{
    if (m_Text.empty())
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    Font* font = GetFontAndMaterial().first;
    if (!font)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);

    TextMeshBuilder builder;
    SetupTextMeshBuilder(builder, *font);
    const AABB box = builder.GetTextBounds();
    // The extent is half the box, so its lower corner is c - e and its size 2e in both modes
    // below.
    const Vector3f& c = box.GetCenter();
    const Vector3f& e = box.GetExtent();
    Vector3f p;
    Vector3f s;
    GetPlacement(GetGameObject(), p, s);
    const RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager ? manager->GetWindowRect() : cameraPixelRect;
    const float w = window.width;
    const float h = window.height;

    if (!m_PixelCorrect)
    {
        // In a window 800 wide, with scale 1, p.x 0.5, no offset and a box from 0 to 4 (c 2, e 2):
        // kx is 0.05, the left edge 0.5 * 800 = 400 and the width 2 * 2 * 0.05 * 800 = 160.
        const float kx = kViewportPerUnit * s.x;
        const float ky = kViewportPerUnit * s.y;
        const float ox = m_PixelOffset.x / cameraPixelRect.width;
        const float oy = m_PixelOffset.y / cameraPixelRect.height;
        return Rectf((p.x + ox + (c.x - e.x) * kx) * w, (p.y + oy + (c.y - e.y) * ky) * h, 2.0f * e.x * kx * w,
                     2.0f * e.y * ky * h);
    }
    // Only the anchor point is snapped, as in Draw; the box around it may keep fractions. With p.x
    // 0.5, no offset and a window 801 wide, 400.5 becomes 401.
    const float k = 1.0f / font->GetGridCellScale();
    const float px = SnapToPixel(p.x * w + m_PixelOffset.x);
    const float py = SnapToPixel(p.y * h + m_PixelOffset.y);
    return Rectf(px + (c.x - e.x) * k, py + (c.y - e.y) * k, 2.0f * e.x * k, 2.0f * e.y * k);
}

void GUIText::Draw(const Rectf& cameraPixelRect)
{
    if (m_Text.empty())
        return;
    const auto [font, material] = GetFontAndMaterial();
    if (!font || !material)
        return;
    Shader* shader = material->GetShaderOrDefault();
    TextMeshBuilder builder;
    SetupTextMeshBuilder(builder, *font);
    // Counted after the cut to kMaxTextUnits, which bounds the chunk requested below. The last
    // early exits for missing content stand before GetChunk, so a granted chunk is always
    // released.
    const size_t units = builder.GetText().size();
    if (units == 0 || !shader)
        return;

    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunk(kTextVertexChannels, uint32_t(units * TextMeshBuilder::kVerticesPerUnit),
                      uint32_t(units * TextMeshBuilder::kIndicesPerUnit), DynamicVBO::kDrawIndexedTriangles,
                      &vertexMemory, &indexMemory))
        return;
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds;
    builder.Generate(static_cast<TextMeshVertex*>(vertexMemory), static_cast<uint16_t*>(indexMemory), vertexCount,
                     indexCount, bounds);
    // The request was for the largest possible size; the release passes the counts really written,
    // since a unit need not produce a quad.
    vbo.ReleaseChunk(uint32_t(vertexCount), uint32_t(indexCount));

    GfxDevice& device = GetGfxDevice();
    // No return may be added between here and the restore at the end, or the camera would go on
    // with the text's matrices.
    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    Vector3f p;
    Vector3f s;
    GetPlacement(GetGameObject(), p, s);
    Matrix4x4f view;
    if (!m_PixelCorrect)
    {
        Matrix4x4f projection;
        // The viewport spans 0 to 1 on both axes, so the pixel offset must be divided by the
        // rect's size: 8 pixels in a rect 800 wide are 0.01.
        projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(projection.GetPtr());
        view.SetTranslate(Vector3f(p.x + m_PixelOffset.x / cameraPixelRect.width,
                                   p.y + m_PixelOffset.y / cameraPixelRect.height, 0.0f));
        view.Scale(Vector3f(kViewportPerUnit * s.x, kViewportPerUnit * s.y, 1.0f));
    }
    else
    {
        LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraPixelRect.width, cameraPixelRect.height), device, true, false);
        // GetFont falls back as GetFontAndMaterial does, so this is the font the layout used, and
        // it is not null after the check above.
        const float k = 1.0f / GetFont()->GetGridCellScale();
        view.SetTranslate(Vector3f(SnapToPixel(p.x * cameraPixelRect.width + m_PixelOffset.x),
                                   SnapToPixel(p.y * cameraPixelRect.height + m_PixelOffset.y), 0.0f));
        view.Scale(Vector3f(k, k, 1.0f));
    }
    // Setting the view resets the world matrix to identity.
    device.SetViewMatrix(view.GetPtr());

    const Prismal::IntShader* parsed = shader->GetParsedShader();
    // Without a parsed shader or a subshader the count is 0: nothing is drawn, but the matrices
    // are still restored below.
    const int passCount = parsed && parsed->GetSubShaderCount() > 0 ? parsed->GetSubShader(0).GetValidPassCount() : 0;
    for (int pass = 0; pass < passCount; ++pass)
        if (const ChannelAssigns* channels = material->SetPassWithShader(pass, shader, 0))
            vbo.DrawChunk(*channels, uint32_t(indexCount / 3));
    RestoreDeviceMatrices(device, saved);
}
