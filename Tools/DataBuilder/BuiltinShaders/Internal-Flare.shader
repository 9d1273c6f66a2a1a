// Lens flares: the flare texture x vertex colour, added.
Shader "Hidden/Internal-Flare" {
    Properties { _FlareTexture ("Flare", 2D) = "black" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Blend One One
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_FlareTexture] { combine texture * primary } }
    }
}
