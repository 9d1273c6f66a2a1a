// Sprites: the main texture times the vertex colour (the sprite's tint),
// blended by alpha, unlit, seen from both sides, never writing depth.
Shader "SpriteUI/Vertex Colored" {
    Properties {
        _MainTex ("Texture", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            Program "vp" { SubProgram "gles " { "!!GLES
uniform sampler2D _MainTex;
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
void main() { gl_FragColor = texture2D(_MainTex, uv) * tint; }
#endif
" } }
        }
    }
    // Devices without programs: the same product in the texture stage.
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_MainTex] { combine texture * primary } }
    }
}
