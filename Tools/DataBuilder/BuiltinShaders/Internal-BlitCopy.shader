// A plain copy of the source texture.
Shader "Hidden/BlitCopy" {
    Properties { _MainTex ("Texture", 2D) = "white" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Pass { SetTexture [_MainTex] { combine texture } }
    }
}
