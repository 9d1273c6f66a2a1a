// GUI textures: texture x vertex colour x 2, so the default tint (0.5, 0.5, 0.5, 0.5) leaves the texture unchanged.
Shader "Hidden/Internal-GUITexture" {
    Properties { _MainTex ("Texture", 2D) = "white" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_MainTex] { combine primary * texture double, primary * texture double } }
    }
}
