#pragma once
// TextMeshGenerator2: one laid-out GUI text (glyph mesh, size, the pen
// position before every UTF-16 unit) and the cache of them. The GUI lays out
// the same texts every pass, so entries are kept, keyed by everything that
// shapes the layout, and freed once unused for 6 frames. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ChannelAssigns;
class Font;
class Mesh;

class TextMeshGenerator2
{
public:
    // Asked for as alignment: any entry of the other keys matches.
    static constexpr int kAnyAlignment = 9;
    // 4 × (n + 1) vertices must fit 16-bit indices.
    static constexpr int kMaxCharacters = 16382;

    // The cached entry, else a new one laid out now; null when there is no
    // font at all (no font given and no built-in one).
    static TextMeshGenerator2* Get(const UTF16String& text, Font* font, int alignment, float wrapWidth, float tabSize,
                                   int fontSize, int fontStyle);
    // Frees entries unused for more than 5 frames, last entry first.
    static void GarbageCollect();
    // Frees every entry.
    static void Flush();
    // Entries in creation order (tests, benchmarks).
    static const std::vector<TextMeshGenerator2*>& GetCache();

    // Where the text's anchor lies in r.
    Vector2f GetTextOffset(const Rectf& r) const;
    // Pixel position of a string index (clamped to the laid-out characters).
    Vector2f GetCursorPosition(const Rectf& r, int index) const;
    // The string index at a pixel position.
    int GetCursorIndex(const Rectf& r, const Vector2f& point) const;
    // Draws the glyphs and stamps the entry as used this frame.
    void Render(const ChannelAssigns& channels);

    float GetWrapWidth() const { return m_WrapWidth; }
    int GetAlignment() const { return m_Alignment; }
    float GetTabSize() const { return m_TabSize; }
    Font* GetFont() const;
    int GetFontSize() const { return m_FontSize; }
    int GetFontStyle() const { return m_FontStyle; }
    // x: the left edge relative to the anchor, width: the widest line
    // rounded, height: line count × line height.
    const Rectf& GetRect() const { return m_Rect; }
    const UTF16String& GetText() const { return m_Text; }
    // Null when the mesh was destroyed elsewhere (the next Render makes it again).
    Mesh* GetMesh() const;
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    int32_t GetLastUsedFrame() const { return m_LastUsedFrame; }
    float GetLineHeight() const { return m_LineHeight; }

    TextMeshGenerator2(const TextMeshGenerator2&) = delete;
    TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;

    // What a lookup compares but the alignment and the text's units, as
    // words: equal words, equal keys (the floats as floats compare: -0 is
    // stored as +0; see the constructor for NaN).
    struct Keys
    {
        // Font instance ID | font size << 32.
        uint64_t fontAndSize = 0;
        // Wrap width bits | tab size bits << 32.
        uint64_t wrapAndTab = 0;
        // Font style | text length << 32.
        uint64_t styleAndLength = 0;

        // Zero when equal.
        uint64_t Difference(const Keys& other) const
        {
            return (fontAndSize ^ other.fontAndSize) | (wrapAndTab ^ other.wrapAndTab) |
                   (styleAndLength ^ other.styleAndLength);
        }
    };

private:
    TextMeshGenerator2(const UTF16String& text, Font* font, int alignment, float wrapWidth, float tabSize, int fontSize,
                       int fontStyle, uint64_t keyHash);
    ~TextMeshGenerator2();

    // Get past the first slot it tries: the full probe, then Create. Out of
    // line, as Create, so that the lookup stays small.
    [[gnu::noinline]] static TextMeshGenerator2* FindOrCreate(const UTF16String& text, Font& font, int alignment,
                                                              float wrapWidth, float tabSize, int fontSize,
                                                              int fontStyle, uint64_t keyHash);
    [[gnu::noinline]] static TextMeshGenerator2* Create(const UTF16String& text, Font& font, int alignment,
                                                        float wrapWidth, float tabSize, int fontSize, int fontStyle,
                                                        bool droppedOverride, uint64_t keyHash);

    // Records come from blocks kept together, so that those a GUI looks up
    // every pass share a few pages instead of lying between their meshes.
    static void* operator new(size_t size);
    static void operator delete(void* record);
    // m_Text for the constructor: texts up to kInlineUnits long borrow
    // m_InlineUnits, next to the keys a lookup compares.
    UTF16String KeepText(const UTF16String& text);

    void Generate(Font& font);
    // Moves the x of characters first .. last (quads and positions) by the
    // column's share of the line width w.
    void AlignLine(float w, int first, int last, Vector3f* vertices);
    static Keys MakeKeys(int32_t fontID, float wrapWidth, float tabSize, int fontSize, int fontStyle, int32_t length);

    // What a lookup reads and writes comes first, together: the keys, the
    // use stamp and a short text (in the record's first cache line up to 16
    // units).
    Keys m_Keys;
    int32_t m_Alignment;
    int32_t m_LastUsedFrame = 0;
    static constexpr int32_t kInlineUnits = 24;
    uint16_t m_InlineUnits[kInlineUnits];
    UTF16String m_Text;
    // Hash of every key but the alignment (the cache index's key).
    uint64_t m_KeyHash = 0;
    // The keys as given (m_Keys holds them for comparing).
    PPtr<Font> m_Font;
    float m_WrapWidth;
    float m_TabSize;
    int32_t m_FontSize;
    int32_t m_FontStyle;
    Rectf m_Rect;
    // The glyph mesh, by identifier: it is a hidden object that clean-ups
    // destroying everything made since some point take behind the cache.
    int32_t m_MeshID = 0;
    std::vector<Vector2f> m_CursorPositions;
    // Kept for the cursor search: floor(line spacing + 0.5).
    float m_LineHeight = 0.0f;

    friend class TextMeshCache;
};
