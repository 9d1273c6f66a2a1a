// Per-vertex lighting, with a lightmapped pass.
Shader "VertexLit" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material { Diffuse [_Color] Ambient [_Color] }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary double, texture * primary }
        }
        Pass {
            Tags { "LightMode" = "VertexLM" }
            BindChannels { Bind "Vertex", vertex Bind "texcoord1", texcoord0 Bind "texcoord", texcoord1 }
            SetTexture [velto_Lightmap] { combine texture }
            SetTexture [_MainTex] { constantColor [_Color] combine texture * previous double, texture * constant }
        }
    }
}
