// The game's controls that a script tints through their material: the
// texture times the vertex colour times _Color, blended by alpha, unlit,
// seen from both sides, never writing depth.
Shader "GameUI/Tinted" {
    Properties {
        _MainTex ("Texture", 2D) = "white" {}
        _Color ("Tint", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            Program "vp" { SubProgram "gles " { "!!GLES
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying lowp vec4 tint;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute lowp vec4 _glesColor;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    tint = _glesColor;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = texture2D(_MainTex, uv) * tint * _Color; }
#endif
" } }
        }
    }
    // Devices without programs: the same product in two texture stages.
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass {
            SetTexture [_MainTex] { combine texture * primary }
            SetTexture [_MainTex] { constantColor [_Color] combine previous * constant }
        }
    }
}
