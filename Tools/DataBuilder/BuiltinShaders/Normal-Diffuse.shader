// Lambert lighting in the forward passes: the base pass adds the ambient light
// (uploaded as spherical harmonics, with the lights folded into them) and, when
// the light setup turns them on, the per-vertex lights; devices without
// programs use the vertex-lit fallback.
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
uniform sampler2D _MainTex;
varying mediump vec3 lit;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform mediump vec4 velto_SHAr;
uniform mediump vec4 velto_SHAg;
uniform mediump vec4 velto_SHAb;
uniform mediump vec4 velto_SHBr;
uniform mediump vec4 velto_SHBg;
uniform mediump vec4 velto_SHBb;
uniform mediump vec4 velto_SHC;
// The ambient light and the lights folded into spherical harmonics, at the
// world normal n (second order).
mediump vec3 ShadeSH9(highp vec3 n) {
    highp vec4 n1 = vec4(n, 1.0);
    mediump vec3 first = vec3(dot(velto_SHAr, n1), dot(velto_SHAg, n1), dot(velto_SHAb, n1));
    highp vec4 n2 = n.xyzz * n.yzzx;
    mediump vec3 second = vec3(dot(velto_SHBr, n2), dot(velto_SHBg, n2), dot(velto_SHBb, n2));
    return first + second + velto_SHC.rgb * (n.x * n.x - n.y * n.y);
}
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0 + ShadeSH9(n);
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
                SubProgram "gles " { Keywords { "DIRECTIONAL" "LIGHTMAP_OFF" "VERTEXLIGHT_ON" } "!!GLES
uniform lowp vec4 _Color;
uniform sampler2D _MainTex;
varying mediump vec3 lit;
varying highp vec2 uv;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
attribute highp vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform mediump vec4 velto_SHAr;
uniform mediump vec4 velto_SHAg;
uniform mediump vec4 velto_SHAb;
uniform mediump vec4 velto_SHBr;
uniform mediump vec4 velto_SHBg;
uniform mediump vec4 velto_SHBb;
uniform mediump vec4 velto_SHC;
uniform highp vec4 velto_4LightPosX0;
uniform highp vec4 velto_4LightPosY0;
uniform highp vec4 velto_4LightPosZ0;
uniform highp vec4 velto_4LightAtten0;
uniform mediump vec4 velto_LightColor0;
uniform mediump vec4 velto_LightColor1;
uniform mediump vec4 velto_LightColor2;
uniform mediump vec4 velto_LightColor3;
// The ambient light and the lights folded into spherical harmonics, at the
// world normal n (second order).
mediump vec3 ShadeSH9(highp vec3 n) {
    highp vec4 n1 = vec4(n, 1.0);
    mediump vec3 first = vec3(dot(velto_SHAr, n1), dot(velto_SHAg, n1), dot(velto_SHAb, n1));
    highp vec4 n2 = n.xyzz * n.yzzx;
    mediump vec3 second = vec3(dot(velto_SHBr, n2), dot(velto_SHBg, n2), dot(velto_SHBb, n2));
    return first + second + velto_SHC.rgb * (n.x * n.x - n.y * n.y);
}
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0 + ShadeSH9(n);
    // Up to four point or spot lights, evaluated per vertex as points with
    // the quadratic falloff; their colours come doubled and blended.
    highp vec3 position = (_Object2World * _glesVertex).xyz;
    highp vec4 toX = velto_4LightPosX0 - position.x;
    highp vec4 toY = velto_4LightPosY0 - position.y;
    highp vec4 toZ = velto_4LightPosZ0 - position.z;
    highp vec4 lengthSq = max(toX * toX + toY * toY + toZ * toZ, vec4(0.000001));
    highp vec4 ndotl = max(vec4(0.0), (toX * n.x + toY * n.y + toZ * n.z) * inversesqrt(lengthSq));
    highp vec4 diffuse = ndotl / (1.0 + lengthSq * velto_4LightAtten0);
    lit += velto_LightColor0.rgb * diffuse.x + velto_LightColor1.rgb * diffuse.y +
           velto_LightColor2.rgb * diffuse.z + velto_LightColor3.rgb * diffuse.w;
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
