// A skybox from six textures, one pass per face.
Shader "RenderFX/Skybox" {
    Properties {
        _Tint ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
        _FrontTex ("Front (+F)", 2D) = "white" {}
        _BackTex ("Back (+B)", 2D) = "white" {}
        _LeftTex ("Left (+L)", 2D) = "white" {}
        _RightTex ("Right (+R)", 2D) = "white" {}
        _UpTex ("Up (+U)", 2D) = "white" {}
        _DownTex ("Down (+D)", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Background" "RenderType" = "Background" }
        Cull Off ZWrite Off Fog { Mode Off }
        Lighting Off
        Pass { SetTexture [_FrontTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
        Pass { SetTexture [_BackTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
        Pass { SetTexture [_LeftTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
        Pass { SetTexture [_RightTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
        Pass { SetTexture [_UpTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
        Pass { SetTexture [_DownTex] { constantColor [_Tint] combine texture * constant double, texture * constant } }
    }
}
