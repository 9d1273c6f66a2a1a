// A skybox from one cube map, drawn in one pass.
Shader "RenderFX/Skybox Cubed" {
    Properties {
        _Tint ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
        _Tex ("Cubemap", Cube) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Background" "RenderType" = "Background" }
        Cull Off ZWrite Off Fog { Mode Off }
        Lighting Off
        Color [_Tint]
        Pass { SetTexture [_Tex] { combine texture * primary double } }
    }
}
