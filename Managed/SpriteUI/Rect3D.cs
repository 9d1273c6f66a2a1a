using VeltoEngine;

// A rectangle in space given by three of its corners (a parallelogram: the
// fourth follows from them). Sprites, texts and lists clip against it, after
// moving it into their own space.
public struct Rect3D
{
    public Vector3 topLeft;
    public Vector3 topRight;
    public Vector3 bottomLeft;
    public Vector3 bottomRight;
    // NaN until asked for after a change.
    public float cachedWidth;
    public float cachedHeight;

    public Rect3D(Vector3 topLeft, Vector3 topRight, Vector3 bottomLeft)
    {
        this.topLeft = this.topRight = this.bottomLeft = this.bottomRight = Vector3.zero;
        cachedWidth = cachedHeight = 0f;
        FromPoints(topLeft, topRight, bottomLeft);
    }

    public Rect3D(Rect r)
    {
        topLeft = topRight = bottomLeft = bottomRight = Vector3.zero;
        cachedWidth = cachedHeight = 0f;
        FromRect(r);
    }

    public Vector3 TopLeft
    {
        get { return topLeft; }
    }

    public Vector3 TopRight
    {
        get { return topRight; }
    }

    public Vector3 BottomLeft
    {
        get { return bottomLeft; }
    }

    public Vector3 BottomRight
    {
        get { return bottomRight; }
    }

    public void FromPoints(Vector3 tl, Vector3 tr, Vector3 bl)
    {
        topLeft = tl;
        topRight = tr;
        bottomLeft = bl;
        bottomRight = tr + (bl - tl);
        cachedWidth = float.NaN;
        cachedHeight = float.NaN;
    }

    // The rectangle's y is its bottom: y grows upwards.
    public void FromRect(Rect r)
    {
        FromPoints(new Vector3(r.x, r.y + r.height, 0f), new Vector3(r.x + r.width, r.y + r.height, 0f),
                   new Vector3(r.x, r.y, 0f));
    }

    public float Width
    {
        get
        {
            if (float.IsNaN(cachedWidth))
                cachedWidth = Vector3.Distance(topLeft, topRight);
            return cachedWidth;
        }
    }

    public float Height
    {
        get
        {
            if (float.IsNaN(cachedHeight))
                cachedHeight = Vector3.Distance(topLeft, bottomLeft);
            return cachedHeight;
        }
    }

    // The flat bounds, meaningful for a rectangle lying along the axes.
    public Rect GetRect()
    {
        return Rect.MinMaxRect(bottomLeft.x, bottomLeft.y, topRight.x, topLeft.y);
    }

    public void Transform(Matrix4x4 m)
    {
        topLeft = m.MultiplyPoint3x4(topLeft);
        topRight = m.MultiplyPoint3x4(topRight);
        bottomLeft = m.MultiplyPoint3x4(bottomLeft);
        bottomRight = m.MultiplyPoint3x4(bottomRight);
        cachedWidth = float.NaN;
        cachedHeight = float.NaN;
    }

    // The fourth corner is derived again from the three moved ones.
    public static Rect3D Multiply(Rect3D r, Matrix4x4 m)
    {
        return new Rect3D(m.MultiplyPoint3x4(r.topLeft), m.MultiplyPoint3x4(r.topRight),
                          m.MultiplyPoint3x4(r.bottomLeft));
    }
}
