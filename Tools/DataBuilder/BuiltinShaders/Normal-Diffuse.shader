// Lambert lighting in the forward passes; devices without programs use the
// vertex-lit fallback.
Shader "Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 200
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
                SubProgram "gles " { Keywords { "DIRECTIONAL" "LIGHTMAP_OFF" } "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform sampler2D _MainTex;
varying lowp vec3 lit;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    lowp vec4 albedo = texture2D(_MainTex, uv) * _Color;
    gl_FragColor = vec4(albedo.rgb * lit, albedo.a);
}
#endif
" }
                SubProgram "gles " { Keywords { "DIRECTIONAL" "LIGHTMAP_ON" } "!!GLES
uniform lowp vec4 _Color;
uniform sampler2D _MainTex;
uniform sampler2D velto_Lightmap;
varying highp vec2 uv;
varying highp vec2 lmuv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec4 _glesMultiTexCoord0;
attribute highp vec4 _glesMultiTexCoord1;
uniform highp mat4 glstate_matrix_mvp;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    uv = _glesMultiTexCoord0.xy;
    lmuv = _glesMultiTexCoord1.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    lowp vec4 albedo = texture2D(_MainTex, uv) * _Color;
    gl_FragColor = vec4(albedo.rgb * texture2D(velto_Lightmap, lmuv).rgb * 2.0, albedo.a);
}
#endif
" }
            }
        }
        Pass {
            Name "FORWARDADD"
            Tags { "LightMode" = "ForwardAdd" }
            Blend One One ZWrite Off
            Program "vp" {
                SubProgram "gles " { Keywords { "DIRECTIONAL" } "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
uniform sampler2D _LightTexture0;
uniform sampler2D _MainTex;
varying highp vec3 normal;
varying highp vec4 world;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    normal = (_Object2World * vec4(_glesNormal, 0.0)).xyz;
    world = _Object2World * _glesVertex;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    highp vec3 n = normalize(normal);
    highp vec3 toLight = _WorldSpaceLightPos0.xyz;
    lowp float attenuation = 1.0;
    lowp vec3 lit = _LightColor0.rgb * max(0.0, dot(n, toLight)) * attenuation * 2.0;
    gl_FragColor = vec4((texture2D(_MainTex, uv) * _Color).rgb * lit, 0.0);
}
#endif
" }
                SubProgram "gles " { Keywords { "POINT" } "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
uniform sampler2D _LightTexture0;
uniform sampler2D _MainTex;
varying highp vec3 normal;
varying highp vec4 world;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    normal = (_Object2World * vec4(_glesNormal, 0.0)).xyz;
    world = _Object2World * _glesVertex;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    highp vec3 n = normalize(normal);
    // Light space scaled by the range: the squared length indexes the falloff.
    highp vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - world.xyz);
    highp vec3 lightCoord = (_LightMatrix0 * world).xyz;
    lowp float attenuation = texture2D(_LightTexture0, vec2(dot(lightCoord, lightCoord), 0.5)).a;
    lowp vec3 lit = _LightColor0.rgb * max(0.0, dot(n, toLight)) * attenuation * 2.0;
    gl_FragColor = vec4((texture2D(_MainTex, uv) * _Color).rgb * lit, 0.0);
}
#endif
" }
                SubProgram "gles " { Keywords { "SPOT" } "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
uniform sampler2D _LightTexture0;
uniform sampler2D _MainTex;
varying highp vec3 normal;
varying highp vec4 world;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    normal = (_Object2World * vec4(_glesNormal, 0.0)).xyz;
    world = _Object2World * _glesVertex;
    uv = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
void main() {
    highp vec3 n = normalize(normal);
    // The cone projected onto the cookie, 0.5 at its edge; nothing behind
    // the light, fading out towards the range.
    highp vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - world.xyz);
    highp vec4 lightCoord = _LightMatrix0 * world;
    lowp float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    lowp float attenuation = lightCoord.w > 0.0 ? cookie * clamp(1.0 - lightCoord.z, 0.0, 1.0) : 0.0;
    lowp vec3 lit = _LightColor0.rgb * max(0.0, dot(n, toLight)) * attenuation * 2.0;
    gl_FragColor = vec4((texture2D(_MainTex, uv) * _Color).rgb * lit, 0.0);
}
#endif
" }
            }
        }
    }
    Fallback "VertexLit"
}
