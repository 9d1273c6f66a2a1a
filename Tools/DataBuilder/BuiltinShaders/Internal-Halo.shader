// Halos: the vertex colour added in proportion to the falloff texture's
// alpha (an Alpha8 texture carries nothing in its colour channels). The
// falloff is a global texture: a material property would hide it.
Shader "Hidden/Internal-Halo" {
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha One
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_HaloFalloff] { combine primary, texture * primary } }
    }
}
