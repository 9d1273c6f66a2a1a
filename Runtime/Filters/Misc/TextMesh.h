#pragma once
// TextMesh: 3D text. Turns its string into a mesh of its own through the text
// layout and hands that mesh to the MeshRenderer on its game object, so the
// text moves with the transform and draws with the renderer's materials. The
// mesh is rebuilt when the component wakes, when its text changes and when a
// font is changed at run time. Main thread only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>

class Font;
class Mesh;

class TextMesh : public Velto::Component
{
    VELTO_DECLARE_CLASS(TextMesh, Velto::Component)
    VELTO_DECLARE_TRANSFER(TextMesh)
public:
    // UTF-16 units a text mesh shows: 4 vertices each stay within a mesh's
    // 65000 vertices and 16-bit indices.
    static constexpr int kMaxTextUnits = 16250;

    TextMesh(BaseAllocator* allocator, int32_t mode);
    // Destroys the component's mesh.
    ~TextMesh() override;

    // "OnDidAddComponent".
    static void InitializeClass();

    void ResetToDefaults() override;
    // The component part, then (active game object) hook-up and rebuild.
    void AfterLoad(int32_t mode) override;

    const std::string& GetText() const { return m_Text; }
    // Rebuilds unless the text is unchanged.
    void SetText(const std::string& text);
    // m_Font when it resolves, else the built-in default font (may be null).
    Font* GetFont() const;
    void SetFont(PPtr<Font> font) { m_Font = font; }

    // The component's mesh, created (hidden, never saved) on first need.
    Mesh* GetMesh();
    void RebuildMesh();
    // How often the mesh was rebuilt (tests see unneeded rebuilds with it).
    int32_t GetRebuildCount() const { return m_RebuildCount; }
    // Hands the mesh to the game object's MeshRenderer when the game object
    // is active and has one.
    void ApplyToMeshRenderer();

    // Every live text mesh rebuilds (a font changed at run time).
    static void RebuildAllTextMeshes();

    // "Arial.ttf" from the built-in resources, remembered once found.
    static Font* GetDefaultFont();

    float m_OffsetZ = 0.0f;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    int16_t m_Anchor = 0;
    int16_t m_Alignment = 0;
    // Tab stops in widths of the font's tab character.
    float m_TabSize = 4.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;

private:
    void DidAddComponent(Velto::Component* component);

    std::string m_Text;
    PPtr<Font> m_Font;
    // The component's own mesh (an identifier: it may be destroyed from
    // outside, and is made again then).
    PPtr<Mesh> m_Mesh;
    int32_t m_RebuildCount = 0;
    // The over-long text error is logged once per text mesh: it is rebuilt
    // whenever a font changes, which would repeat it.
    bool m_LoggedTruncation = false;
};
