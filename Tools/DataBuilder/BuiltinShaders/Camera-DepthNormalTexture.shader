// View-space normals and linear depth for a camera's depth-and-normals
// texture, drawn by the replacement loop with the "RenderType" tag. RG: the
// normal's stereographic projection, scaled into 0..1; BA: depth over the far
// plane distance in two 8-bit parts (B + A / 255). Solid and cut-out objects
// draw; other kinds draw nothing.
Shader "Hidden/Camera-DepthNormalTexture" {
    Properties {
        _MainTex ("Base (RGB) Trans (A)", 2D) = "white" {}
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Fog { Mode Off }
            Program "vp" {
                SubProgram "gles " { "!!GLES
varying highp vec3 viewNormal;
varying highp float depth;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform highp vec4 _ProjectionParams;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    viewNormal = (glstate_matrix_invtrans_modelview0 * vec4(_glesNormal, 0.0)).xyz;
    depth = -(glstate_matrix_modelview0 * _glesVertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
void main() {
    highp vec3 n = normalize(viewNormal);
    highp vec2 normal = n.xy / ((n.z + 1.0) * 1.7777) * 0.5 + 0.5;
    highp vec2 parts = fract(vec2(1.0, 255.0) * clamp(depth, 0.0, 1.0));
    parts.x -= parts.y / 255.0;
    gl_FragColor = vec4(normal, parts);
}
#endif
" }
            }
        }
    }
    SubShader {
        Tags { "RenderType" = "TransparentCutout" }
        Pass {
            Fog { Mode Off }
            Program "vp" {
                SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
uniform lowp float _Cutoff;
uniform sampler2D _MainTex;
varying highp vec3 viewNormal;
varying highp float depth;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform highp vec4 _ProjectionParams;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    viewNormal = (glstate_matrix_invtrans_modelview0 * vec4(_glesNormal, 0.0)).xyz;
    depth = -(glstate_matrix_modelview0 * _glesVertex).z * _ProjectionParams.w;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    if (texture2D(_MainTex, uv).a * _Color.a <= _Cutoff)
        discard;
    highp vec3 n = normalize(viewNormal);
    highp vec2 normal = n.xy / ((n.z + 1.0) * 1.7777) * 0.5 + 0.5;
    highp vec2 parts = fract(vec2(1.0, 255.0) * clamp(depth, 0.0, 1.0));
    parts.x -= parts.y / 255.0;
    gl_FragColor = vec4(normal, parts);
}
#endif
" }
            }
        }
    }
    // Devices without programs have no depth textures (they need shader level
    // 20); this keeps the shader valid there, writing "facing the camera, far".
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Lighting Off
            Fog { Mode Off }
            Color (0.5, 0.5, 1, 1)
        }
    }
}
