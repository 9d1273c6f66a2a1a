// Particles added to what is behind: texture x vertex colour x tint x 2.
Shader "Particles/Additive" {
    Properties {
        _TintColor ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
        _MainTex ("Particle Texture", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Blend SrcAlpha One
        Cull Off Lighting Off ZWrite Off
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass {
            SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }
            SetTexture [_MainTex] { combine texture * previous double }
        }
    }
}
