// Bitmap text: the glyph atlas's alpha x _Color.
Shader "GUI/Text Shader" {
    Properties {
        _MainTex ("Font Texture", 2D) = "white" {}
        _Color ("Text Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        Pass { SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha } }
    }
}
