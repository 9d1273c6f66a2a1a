// The scene's depth for a camera's depth texture, drawn by the replacement
// loop with the "RenderType" tag: solid and cut-out objects write depth, other
// kinds draw nothing. Only the depth buffer is kept, so fixed-function passes
// serve every device.
Shader "Hidden/Camera-DepthTexture" {
    Properties {
        _MainTex ("Base (RGB) Trans (A)", 2D) = "white" {}
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Lighting Off
            Fog { Mode Off }
        }
    }
    SubShader {
        Tags { "RenderType" = "TransparentCutout" }
        Pass {
            Lighting Off
            Fog { Mode Off }
            AlphaTest Greater [_Cutoff]
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
        }
    }
}
