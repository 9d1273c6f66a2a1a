// GUI blits: texture x vertex colour.
Shader "Hidden/Internal-GUITextureBlit" {
    Properties { _MainTex ("Texture", 2D) = "white" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_MainTex] { combine primary * texture } }
    }
}
