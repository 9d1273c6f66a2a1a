using VeltoEngine;

// Texture pixels to UV units, for sprites and sprite texts alike.
internal static class TexturePixels
{
    // A size in pixels to one in UV units; nothing without a texture size.
    public static Vector2 ToUVSize(Vector2 textureSize, Vector2 pixels)
    {
        if (textureSize.x == 0f || textureSize.y == 0f)
            return Vector2.zero;
        return new Vector2(pixels.x / textureSize.x, pixels.y / textureSize.y);
    }

    // Pixel column and row (row 0 at the top) to a UV point with V up; a
    // texture n pixels wide spans columns 0 to n - 1. An axis one texel long
    // has no span: its only column or row sits at U 0 or V 1.
    public static Vector2 ToUVPoint(Vector2 textureSize, Vector2 pixel)
    {
        if (textureSize.x == 0f || textureSize.y == 0f)
            return Vector2.zero;
        float u = textureSize.x == 1f ? 0f : pixel.x / (textureSize.x - 1f);
        float v = textureSize.y == 1f ? 0f : pixel.y / (textureSize.y - 1f);
        return new Vector2(u, 1f - v);
    }
}
