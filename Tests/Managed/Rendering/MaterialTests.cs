using System;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Material colours and textures by property name, and the texture sizes.
public class MaterialTests
{
    private static Material Diffuse()
    {
        return RenderingTestCalls.NewMaterial("diffuse", "Diffuse");
    }

    private static Texture2D Texture(int width, int height)
    {
        return RenderingTestCalls.NewTexture2D(width, height, null);
    }

    private static void CheckBits(Color expected, Color actual, string what)
    {
        Check.BitsEqual(expected.r, actual.r, what + " r");
        Check.BitsEqual(expected.g, actual.g, what + " g");
        Check.BitsEqual(expected.b, actual.b, what + " b");
        Check.BitsEqual(expected.a, actual.a, what + " a");
    }

    [Test]
    public void ColorIsTheMainColourProperty()
    {
        Material material = Diffuse();
        Color set = new Color(0.1f, 0.2f, 0.3f, 0.7f);
        material.color = set;
        CheckBits(set, material.color, "color");
        CheckBits(set, material.GetColor("_Color"), "_Color");
        Color other = new Color(0.9f, 0.8f, 0.6f, 0.4f);
        material.SetColor("_Color", other);
        CheckBits(other, material.color, "after SetColor");
    }

    [Test]
    public void AShaderWithoutAMainColourReadsZeroWithoutRaising()
    {
        Material material = RenderingTestCalls.NewMaterial("plain", "no shader has this name");
        CheckBits(new Color(0f, 0f, 0f, 0f), material.color, "color");
        CheckBits(new Color(0f, 0f, 0f, 0f), material.GetColor("_NoSuchColour"), "unknown name");
    }

    [Test]
    public void MainTextureIsTheMainTextureProperty()
    {
        Material material = Diffuse();
        Texture2D texture = Texture(4, 4);
        material.mainTexture = texture;
        Check.True(material.mainTexture == texture, "mainTexture");
        Check.True(material.GetTexture("_MainTex") == texture, "_MainTex");
        Check.Equal(RenderingTestCalls.InstanceID(texture), RenderingTestCalls.SavedTextureID(material, "_MainTex"),
                    "saved");
        Check.True(material.GetTexture("_NoSuchTexture") == null, "unknown name");
    }

    [Test]
    public void SetTextureWithADestroyedTextureStoresNone()
    {
        Material material = Diffuse();
        material.mainTexture = Texture(4, 4);
        Texture2D dead = Texture(4, 4);
        Object.DestroyImmediate(dead);
        material.SetTexture("_MainTex", dead);
        Check.Equal(0, RenderingTestCalls.SavedTextureID(material, "_MainTex"), "saved");
        Check.True(material.mainTexture == null, "mainTexture");
    }

    // Names past the short ASCII limit, or with other characters, take the
    // runtime's conversion; each must reach the property its UTF-8 text names.
    [Test]
    public void EveryNameReachesThePropertyOfItsUTF8Text()
    {
        string[] names = { "_Tint", new string('s', 255), new string('l', 256), "_" + new string('x', 299),
                           "_Couleur\u00e9", "_\u00e9" + new string('m', 254) };
        Material material = Diffuse();
        for (int i = 0; i < names.Length; i++)
        {
            Color set = new Color(0.125f * i, 0.25f, 0.5f, 1f);
            material.SetColor(names[i], set);
            Color native;
            RenderingTestCalls.ColorByUTF8Name(material, Encoding.UTF8.GetBytes(names[i]), out native);
            CheckBits(set, native, "name " + i + " natively");
            CheckBits(set, material.GetColor(names[i]), "name " + i + " from the script");
        }
    }

    [Test]
    public void ShortASCIINamesAllocateNoNativeMemory()
    {
        Material material = Diffuse();
        string name = new string('c', 255);
        // One warm-up call each: the runtime binds a call on its first use.
        float sink = material.GetColor(name).r;
        RenderingTestCalls.HeapAllocationsOnThisThread();
        long before = RenderingTestCalls.HeapAllocationsOnThisThread();
        for (int i = 0; i < 1000; i++)
            sink += material.GetColor(name).r;
        long after = RenderingTestCalls.HeapAllocationsOnThisThread();
        Check.Equal(0L, after - before, "allocations over 1000 reads");
        Check.Equal(0f, sink, "the colour nobody set");
    }

    [Test]
    public void ADestroyedMaterialRaisesNullReference()
    {
        Material material = Diffuse();
        Object.DestroyImmediate(material);
        Check.Throws<NullReferenceException>("", () => { Color c = material.color; });
        Check.Throws<NullReferenceException>("", () => material.color = Color.white);
        Check.Throws<NullReferenceException>("", () => { Texture t = material.mainTexture; });
        Check.Throws<NullReferenceException>("", () => material.mainTexture = null);
    }

    [Test]
    public void TextureSizesAnswerThroughTheBaseClass()
    {
        Texture render = RenderingTestCalls.NewRenderTexture(64, 48);
        Check.Equal(64, render.width, "render texture width");
        Check.Equal(48, render.height, "render texture height");
        Texture plain = Texture(100, 60);
        Check.Equal(100, plain.width, "2D width");
        Check.Equal(60, plain.height, "2D height");
        Object.DestroyImmediate(plain);
        Check.Throws<NullReferenceException>("", () => { int w = plain.width; });
    }
}
