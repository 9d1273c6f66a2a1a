using VeltoEngine;

// Position queries of sprite text for text-entry controls: the corners of
// the laid-out block, lines of the displayed string, the caret before a
// character and the character under a point.
public partial class SpriteText
{
    // Unclipped corners, local; a text that has not started is started first.
    public Vector3 UpperLeftCorner
    {
        get
        {
            if (!started)
                Start();
            return unclippedTL;
        }
    }

    public Vector3 LowerRightCorner
    {
        get
        {
            if (!started)
                Start();
            return unclippedBR;
        }
    }

    public Vector3 ExtentTopLeft
    {
        get { return cornerTL; }
    }

    public Vector3 ExtentBottomRight
    {
        get { return cornerBR; }
    }

    public Vector3 GetExtentCenter()
    {
        return new Vector3(cornerTL.x + 0.5f * (cornerBR.x - cornerTL.x), cornerTL.y - 0.5f * (cornerTL.y - cornerBR.y),
                           depthOffset);
    }

    public Vector3[] MeshVertices
    {
        get { return textMesh == null ? null : textMesh.vertices; }
    }

    public float TextWidth
    {
        get { return textWidth; }
    }

    public float LineStep
    {
        get { return lineStep; }
    }

    public float LineHeight
    {
        get { return bitmapFont == null ? 0f : bitmapFont.BaseHeight * unitScale; }
    }

    public int CountDisplayedLines()
    {
        int count = 1;
        for (int k = 0; k < shownText.Length; ++k)
            if (shownText[k] == '\n')
                ++count;
        return count;
    }

    // The line (from 1) holding `index` of the displayed string, its first
    // index and its last index before its line feed; answers the number of
    // lines. An index on a line feed belongs to the line after it.
    internal int LocateDisplayLine(int index, out int line, out int lineStart, out int lineEnd)
    {
        int count = 1, lastFeed = -1;
        line = -1;
        lineStart = 0;
        lineEnd = -1;
        int length = shownText.Length;
        for (int k = 0; k < length; ++k)
        {
            if (shownText[k] == '\n')
            {
                if (line == count)
                    lineEnd = System.Math.Max(0, k - 1);
                lastFeed = k;
                ++count;
            }
            if (k == index)
            {
                line = count;
                lineStart = lastFeed + 1;
            }
        }
        if (lineEnd < 0)
            lineEnd = length - 1;
        if (line < 0)
        {
            line = count;
            lineStart = System.Math.Min(lastFeed + 1, length - 1);
        }
        return count;
    }

    // The local y of line `line`'s baseline in a block of `lineCount` lines.
    internal float GetLineBaselineY(int lineCount, int line)
    {
        int anchor = (int)anchorPoint;
        if (anchor < 0 || anchor > 8)
            return 0f;
        float totalH = glyphHeight * lineCount + (lineStep - glyphHeight) * (lineCount - 1);
        float row = anchor <= 2 ? 0f : anchor <= 5 ? totalH / 2f : totalH;
        return row - line * lineStep + (lineStep - bitmapFont.BaseHeight * unitScale);
    }

    public Vector3 GetCaretPosition(int index)
    {
        if (bitmapFont == null)
            return Vector3.zero;
        float u = unitScale, a = advanceScale;
        if (lastBuiltText.Length == 0)
            return transform.TransformPoint(new Vector3(ComputeAnchorOrigin(bitmapFont.BaseHeight * u, 0f).x,
                                                        GetLineBaselineY(1, 1), depthOffset));
        int length = shownText.Length;
        bool inside = index < length;
        int line, lineStart, lineEnd;
        int lineCount = LocateDisplayLine(index, out line, out lineStart, out lineEnd);
        index = System.Math.Min(index, length - 1);
        if (index < lineStart)
            lineCount = LocateDisplayLine(index - 1, out line, out lineStart, out lineEnd);
        float x = bitmapFont.MeasureRange(shownText, lineStart, inside ? index - 1 : index) * u * a;
        float lw = bitmapFont.MeasureRange(shownText, lineStart, lineEnd) * u * a;
        float W = textWidth;
        int anchor = (int)anchorPoint;
        int alignment = (int)lineAlignment;
        if (anchor >= 0 && anchor <= 8)
        {
            int column = anchor % 3;
            if (column == 0)
                x += alignment == 1 ? W / 2f - lw / 2f : alignment == 2 ? W - lw : 0f;
            else if (column == 1)
                x += alignment == 1 ? -lw / 2f : alignment == 2 ? W / 2f - lw : -W / 2f;
            else
                x += alignment == 1 ? -W / 2f - lw / 2f : alignment == 2 ? -lw : -W;
        }
        return transform.TransformPoint(new Vector3(x, GetLineBaselineY(lineCount, line), depthOffset));
    }

    public int GetCharIndexAtPoint(Vector3 worldPoint)
    {
        Vector3 q = transform.InverseTransformPoint(worldPoint);
        int n = CountDisplayedLines();
        int chosen = 1;
        if (n > 1)
        {
            float best = float.PositiveInfinity;
            float half = LineHeight / 2f;
            for (int L = 1; L <= n; ++L)
            {
                float distance = Mathf.Abs(q.y - (GetLineBaselineY(n, L) + half));
                if (distance < best)
                {
                    best = distance;
                    chosen = L;
                }
            }
        }
        int lineStart = 0;
        for (int feeds = 0, k = 0; feeds < chosen - 1 && k < shownText.Length; ++k)
        {
            if (shownText[k] == '\n')
            {
                ++feeds;
                lineStart = k + 1;
            }
        }
        int result = lineStart;
        for (int k = lineStart; k < shownText.Length && shownText[k] != '\n'; ++k)
        {
            if (char.IsWhiteSpace(shownText[k]))
                continue;
            result = k + 1;
            int v = 4 * k;
            if (vertices != null && v + 2 < vertices.Length &&
                vertices[v].x + 0.5f * (vertices[v + 2].x - vertices[v].x) >= q.x)
                return k;
        }
        return result;
    }

    public Vector3 GetCaretNearPoint(Vector3 worldPoint, out int index)
    {
        index = GetCharIndexAtPoint(worldPoint);
        return GetCaretPosition(index);
    }
}
