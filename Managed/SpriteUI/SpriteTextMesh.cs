using VeltoEngine;

// The sprite text's mesh: one quad a displayed character, placed by the
// anchor and the line alignment and cut at the clipping rectangle. The four
// buffers only grow, to exactly the displayed length; quads past the text
// are zero-sized.
public partial class SpriteText
{
    private void CreateMesh()
    {
        if (textMeshFilter == null)
            return;
        textMesh = new Mesh();
        textMeshFilter.sharedMesh = textMesh;
        if (keepAcrossLevels)
            DontDestroyOnLoad(textMesh);
    }

    public void RebuildTextMesh()
    {
        if (textMesh == null)
            CreateMesh();
        if (bitmapFont == null)
            return;
        // Before the first layout there is nothing new to build.
        if (lastBuiltText.Length < 15 && !clipDirty && !colorsDirty && linesDirty && lastBuiltText == shownText)
            return;
        bool grew = false;
        if (shownText.Length == 0)
        {
            grew = vertices == null;
            ClearMeshBuffers();
        }
        else
        {
            if (shownText.Length > quadCapacity)
            {
                GrowMeshBuffers();
                grew = true;
            }
            if (clipped)
            {
                clipDirty = false;
                localClipRect = Rect3D.Multiply(clippingRect, transform.worldToLocalMatrix).GetRect();
            }
            if (linesDirty)
            {
                lineTexts = null;
                if (shownText.IndexOf('\n') >= 0)
                    lineTexts = shownText.Split('\n');
            }
            if ((linesDirty && shownText.IndexOf('\n') < 0) || lineTexts == null || lineTexts.Length == 1)
                BuildSingleLineMesh();
            else
                BuildMultiLineMesh(lineTexts);
            unclippedTL = cornerTL;
            unclippedBR = cornerBR;
            if (clipped)
            {
                Rect r = localClipRect;
                cornerTL.x = Mathf.Max(r.x, cornerTL.x);
                cornerTL.y = Mathf.Min(r.y + r.height, cornerTL.y);
                cornerBR.x = Mathf.Min(r.x + r.width, cornerBR.x);
                cornerBR.y = Mathf.Max(r.y, cornerBR.y);
            }
        }
        linesDirty = false;
        lastBuiltText = shownText;
        UploadMesh(grew);
        NotifyOwner();
    }

    private void UploadMesh(bool grew)
    {
        if (textMesh == null)
            return;
        if (grew)
            textMesh.Clear();
        textMesh.vertices = vertices;
        textMesh.uv = uvs;
        textMesh.colors = meshColors;
        textMesh.triangles = triangles;
        if (grew)
            textMesh.RecalculateNormals();
        textMesh.RecalculateBounds();
    }

    // The owning control sizes its collider and extents from the label's corners.
    private void NotifyOwner()
    {
        SpriteControlBase spriteControl = ownerControl as SpriteControlBase;
        if (spriteControl != null)
        {
            if (spriteControl.includeCaptionInCollider)
                spriteControl.FitCollider();
            spriteControl.ComputeOuterBounds();
            return;
        }
        ControlBase control = ownerControl as ControlBase;
        if (control != null && control.includeCaptionInCollider)
            control.FitCollider();
    }

    // The upper-left corner of a one-line block h high and w wide.
    internal Vector3 ComputeAnchorOrigin(float h, float w)
    {
        switch ((int)anchorPoint)
        {
        case 0: return new Vector3(0f, 0f, depthOffset);
        case 1: return new Vector3(-w / 2f, 0f, depthOffset);
        case 2: return new Vector3(-w, 0f, depthOffset);
        case 3: return new Vector3(0f, h / 2f, depthOffset);
        case 4: return new Vector3(-w / 2f, h / 2f, depthOffset);
        case 5: return new Vector3(-w, h / 2f, depthOffset);
        case 6: return new Vector3(0f, h, depthOffset);
        case 7: return new Vector3(-w / 2f, h, depthOffset);
        case 8: return new Vector3(-w, h, depthOffset);
        default: return new Vector3(0f, 0f, depthOffset);
        }
    }

    private void BuildSingleLineMesh()
    {
        float h = bitmapFont.PixelSize * unitScale;
        float w = bitmapFont.MeasureWidth(shownText) * unitScale * advanceScale;
        textWidth = w;
        Vector3 o = ComputeAnchorOrigin(h, w);
        cornerTL = o;
        cornerBR = new Vector3(o.x + w, o.y - h, 0f);
        EmitLine(o, shownText, 0);
        ZeroQuadsFrom(shownText.Length);
    }

    private void BuildMultiLineMesh(string[] lines)
    {
        int n = lines.Length;
        float[] widths = new float[n];
        float W = 0f;
        for (int i = 0; i < n; ++i)
        {
            widths[i] = bitmapFont.MeasureWidth(lines[i]) * unitScale * advanceScale;
            if (widths[i] > W)
                W = widths[i];
        }
        textWidth = W;
        float gap = lineStep - glyphHeight;
        float H = glyphHeight * n + gap * (n - 1);
        float z = depthOffset;
        Vector3 p;
        switch ((int)anchorPoint)
        {
        case 0: p = new Vector3(0f, 0f, z); cornerBR = new Vector3(W, -H, z); break;
        case 1: p = new Vector3(-W / 2f, 0f, z); cornerBR = new Vector3(W / 2f, -H, z); break;
        case 2: p = new Vector3(-W, 0f, z); cornerBR = new Vector3(0f, -H, z); break;
        case 3: p = new Vector3(0f, H / 2f, z); cornerBR = new Vector3(W, -H / 2f, z); break;
        case 4: p = new Vector3(-W / 2f, H / 2f, z); cornerBR = new Vector3(W / 2f, -H / 2f, z); break;
        case 5: p = new Vector3(-W, H / 2f, z); cornerBR = new Vector3(0f, -H / 2f, z); break;
        case 6: p = new Vector3(0f, H, z); cornerBR = new Vector3(W, 0f, z); break;
        case 7: p = new Vector3(-W / 2f, H, z); cornerBR = new Vector3(W / 2f, 0f, z); break;
        case 8: p = new Vector3(-W, H, z); cornerBR = new Vector3(0f, 0f, z); break;
        default: p = Vector3.zero; break;
        }
        if ((int)anchorPoint >= 0 && (int)anchorPoint <= 8)
            cornerTL = p;
        int c = 0;
        int alignment = (int)lineAlignment;
        if (alignment >= 0 && alignment <= 2)
        {
            for (int i = 0; i < n; ++i)
            {
                float shift = alignment == 0 ? 0f : alignment == 1 ? (W - widths[i]) / 2f : W - widths[i];
                EmitLine(new Vector3(p.x + shift, p.y, p.z), lines[i], c);
                c += lines[i].Length + 1;
                CollapseQuad(c - 1);
                p.y -= lineStep;
            }
        }
        ZeroQuadsFrom(c);
    }

    private void ZeroQuadsFrom(int first)
    {
        for (int v = 4 * first; v < 4 * quadCapacity; ++v)
            vertices[v] = Vector3.zero;
    }

    private void EmitLine(Vector3 start, string line, int first)
    {
        if (line.Length == 0)
            return;
        float u = unitScale, a = advanceScale;
        BitmapFontGlyph previous = bitmapFont.GetGlyph(line[0]);
        if (previous != null)
            EmitGlyphQuad(first, new Vector3(start.x + previous.offsetX * u, start.y + previous.offsetY * u, start.z),
                          previous);
        else
            CollapseQuad(first);
        float x = start.x;
        for (int k = 1; k < line.Length; ++k)
        {
            if (previous != null)
                x += previous.advance * u * a;
            BitmapFontGlyph g = bitmapFont.GetGlyph(line[k]);
            if (g != null)
            {
                x += g.GetKerning(line[k - 1]) * u * a;
                EmitGlyphQuad(first + k, new Vector3(x + g.offsetX * u, start.y + g.offsetY * u, start.z), g);
            }
            else
            {
                // A glyph the font lacks shows nothing, not what the last build left.
                CollapseQuad(first + k);
            }
            previous = g;
        }
    }

    private static float ClampedLerp(float a, float b, float t)
    {
        return a + (b - a) * Mathf.Clamp01(t);
    }

    private void EmitGlyphQuad(int c, Vector3 pos, BitmapFontGlyph g)
    {
        Rect uv = g.uvRect;
        float width = uv.width * worldSizePerUV.x, height = uv.height * worldSizePerUV.y;
        float left = pos.x, right = pos.x + width, top = pos.y, bottom = pos.y - height;
        float uLeft = uv.x, uRight = uv.x + uv.width, vTop = uv.y + uv.height, vBottom = uv.y;
        if (clipped)
        {
            Rect r = localClipRect;
            float clipLeft = r.x, clipRight = r.x + r.width, clipBottom = r.y, clipTop = r.y + r.height;
            // Each axis is cut on both sides; each moved edge takes the UV at
            // the same fraction of the glyph, so the visible part shows the
            // matching part of it.
            float x0 = left, x2 = right, u0 = uLeft, u2 = uRight;
            if (x2 < clipLeft)
            {
                left = x2;
            }
            else if (clipRight < x0)
            {
                right = x0;
            }
            else
            {
                if (x0 < clipLeft)
                {
                    left = clipLeft;
                    uLeft = ClampedLerp(u0, u2, (clipLeft - x0) / (x2 - x0));
                }
                if (clipRight < x2)
                {
                    right = clipRight;
                    uRight = ClampedLerp(u0, u2, (clipRight - x0) / (x2 - x0));
                }
            }
            float y0 = top, y1 = bottom, v0 = vTop, v1 = vBottom;
            if (clipTop < y1)
            {
                top = y1;
            }
            else if (y0 < clipBottom)
            {
                bottom = y0;
            }
            else
            {
                if (clipTop < y0)
                {
                    top = clipTop;
                    vTop = ClampedLerp(v0, v1, (y0 - clipTop) / (y0 - y1));
                }
                if (y1 < clipBottom)
                {
                    bottom = clipBottom;
                    vBottom = ClampedLerp(v0, v1, (y0 - clipBottom) / (y0 - y1));
                }
            }
        }
        int v = 4 * c;
        vertices[v] = new Vector3(left, top, pos.z);
        vertices[v + 1] = new Vector3(left, bottom, pos.z);
        vertices[v + 2] = new Vector3(right, bottom, pos.z);
        vertices[v + 3] = new Vector3(right, top, pos.z);
        uvs[v] = new Vector2(uLeft, vTop);
        uvs[v + 1] = new Vector2(uLeft, vBottom);
        uvs[v + 2] = new Vector2(uRight, vBottom);
        uvs[v + 3] = new Vector2(uRight, vTop);
        Color colour = c < charColors.Length ? charColors[c] : baseColor;
        meshColors[v] = colour;
        meshColors[v + 1] = colour;
        meshColors[v + 2] = colour;
        meshColors[v + 3] = colour;
    }

    private void GrowMeshBuffers()
    {
        int n = shownText.Length;
        vertices = new Vector3[4 * n];
        uvs = new Vector2[4 * n];
        meshColors = new Color[4 * n];
        triangles = new int[6 * n];
        for (int c = 0; c < n; ++c)
        {
            int v = 4 * c, t = 6 * c;
            triangles[t] = v;
            triangles[t + 1] = v + 3;
            triangles[t + 2] = v + 1;
            triangles[t + 3] = v + 3;
            triangles[t + 4] = v + 2;
            triangles[t + 5] = v + 1;
        }
        quadCapacity = n;
    }

    private void ClearMeshBuffers()
    {
        if (vertices == null)
            GrowMeshBuffers();
        for (int v = 0; v < vertices.Length; ++v)
        {
            vertices[v] = Vector3.zero;
            meshColors[v] = baseColor;
        }
        cornerTL = Vector3.zero;
        cornerBR = Vector3.zero;
        unclippedTL = Vector3.zero;
        unclippedBR = Vector3.zero;
    }

    private void CollapseQuad(int c)
    {
        int v = 4 * c;
        if (vertices == null || v + 3 >= vertices.Length)
            return;
        vertices[v] = Vector3.zero;
        vertices[v + 1] = Vector3.zero;
        vertices[v + 2] = Vector3.zero;
        vertices[v + 3] = Vector3.zero;
    }
}
