// Cut out where the texture's alpha is at or below _Cutoff.
Shader "Transparent/Cutout/Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB) Trans (A)", 2D) = "white" {}
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    }
    SubShader {
        Tags { "Queue" = "AlphaTest" "IgnoreProjector" = "True" "RenderType" = "TransparentCutout" }
        LOD 200
        AlphaTest Greater [_Cutoff]
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material { Diffuse [_Color] Ambient [_Color] }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary double, texture * primary }
        }
    }
}
