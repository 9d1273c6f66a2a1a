// Sprites blending two frames: the texture at the first UV set (the frame
// shown) and at the second (the next one), mixed by the vertex alpha (1 the
// shown frame, 0 the next: an animated sprite lowers it from 1 to 0 over a
// frame's time, so the shown frame fades into the next), then blended by the
// mixed alpha; unlit, both sides, no depth writes.
Shader "SpriteUI/Vertex Colored Blend" {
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
varying highp vec2 uv2;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute lowp vec4 _glesColor;
attribute highp vec4 _glesMultiTexCoord0;
attribute highp vec4 _glesMultiTexCoord1;
uniform highp mat4 glstate_matrix_mvp;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    tint = _glesColor;
    uv = _glesMultiTexCoord0.xy;
    uv2 = _glesMultiTexCoord1.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    gl_FragColor = mix(texture2D(_MainTex, uv2), texture2D(_MainTex, uv), tint.a);
}
#endif
" } }
        }
    }
    // Devices without programs: the first stage takes the shown frame, the
    // second keeps it by the vertex alpha and takes the rest from the next.
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels {
            Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord0 Bind "TexCoord1", texcoord1
        }
        Pass {
            SetTexture [_MainTex] { combine texture }
            SetTexture [_MainTex] { combine previous lerp (primary) texture }
        }
    }
}
