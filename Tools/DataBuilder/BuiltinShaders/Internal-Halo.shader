// Halos: the falloff texture x vertex colour, added.
Shader "Hidden/Internal-Halo" {
    Properties { _HaloFalloff ("Falloff", 2D) = "white" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off
        Blend One One
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_HaloFalloff] { combine texture * primary } }
    }
}
