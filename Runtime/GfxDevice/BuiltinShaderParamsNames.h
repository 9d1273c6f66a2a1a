#pragma once
// The engine's fixed tables of built-in shader parameter names. A material or
// shader property whose name is in a table refers to the device's built-in
// value of that slot instead of a property-sheet value; FastPropertyName
// tags such names with the table kind and the slot.

#include <cstdint>

// Vector slots (the values the device holds). Names 91..102 of the table are
// aliases of slots 0..3, 4..7 and 12..15.
enum BuiltinShaderVectorParam : int32_t
{
    kShaderVecLightColor0 = 0, // 0..3
    kShaderVecLightPosition0 = 4, // 4..7
    kShaderVecLightSpotDirection0 = 8, // 8..11
    kShaderVecLightAtten0 = 12, // 12..15
    kShaderVecLightModelAmbient = 16,
    kShaderVecWorldSpaceLightPos0 = 17,
    kShaderVecLightColor0Forward = 18,
    kShaderVecWorldSpaceCameraPos = 19,
    kShaderVecProjectionParams = 20,
    kShaderVecScreenParams = 21,
    kShaderVecZBufferParams = 22,
    kShaderVecLightPositionRange = 23,
    kShaderVecVeltoAmbient = 24,
    kShaderVecLightmapFade = 25,
    kShaderVecShadowOffsets0 = 26, // 26..29
    kShaderVecLightShadowData = 30,
    kShaderVecLightShadowBias = 31,
    kShaderVecLightSplitsNear = 32,
    kShaderVecLightSplitsFar = 33,
    kShaderVecShadowSplitSpheres0 = 34, // 34..37
    kShaderVecShadowSplitSqRadii = 38,
    kShaderVecShadowFadeCenterAndType = 39,
    kShaderVecVeltoScale = 40,
    kShaderVecSHAr = 41,
    kShaderVecSHAg = 42,
    kShaderVecSHAb = 43,
    kShaderVecSHBr = 44,
    kShaderVecSHBg = 45,
    kShaderVecSHBb = 46,
    kShaderVecSHC = 47,
    kShaderVecTime = 48,
    kShaderVecSinTime = 49,
    kShaderVecCosTime = 50,
    kShaderVecPiTime = 51,
    kShaderVec4LightPosX0 = 52,
    kShaderVec4LightPosY0 = 53,
    kShaderVec4LightPosZ0 = 54,
    kShaderVec4LightAtten0 = 55,
    kShaderVecLightmapST = 56,
    kShaderVecFogStart = 57,
    kShaderVecFogEnd = 58,
    kShaderVecFogDensity = 59,
    kShaderVecFogColor = 60,
    kShaderVecWhiteTexelSize = 61, // 61..71: the built-in textures' "_TexelSize", in texture order
    kShaderVecLightTextureB0TexelSize = 72,
    kShaderVecGUIClipTextureTexelSize = 73,
    kShaderVecFFColor = 74,
    kShaderVecFFTextureEnvColor0 = 75, // 75..82
    kShaderVecFFMatEmission = 83,
    kShaderVecFFMatAmbient = 84,
    kShaderVecFFMatDiffuse = 85,
    kShaderVecFFMatSpecular = 86,
    kShaderVecFFMatShininess = 87,
    kShaderVecFFAlphaTestRef = 88,
    kShaderVecFFFogColor = 89,
    kShaderVecFFFogParams = 90,
    kShaderVecCount = 91,
    kShaderVecNameCount = 103
};

// Matrix slots. Names 12..16 are aliases stored in slots 2, 2, 3, 4, 5.
enum BuiltinShaderMatrixParam : int32_t
{
    kShaderMatWorldToCamera = 0,
    kShaderMatCameraToWorld = 1,
    kShaderMatWorldToShadow = 2, // 2..5
    kShaderMatLightmapMatrix = 6,
    kShaderMatProjector = 7,
    kShaderMatProjectorDistance = 8,
    kShaderMatProjectorClip = 9,
    kShaderMatGUIClip = 10,
    kShaderMatLightMatrix = 11,
    kShaderMatCount = 12,
    kShaderMatNameCount = 17
};

// Built-in texture slots.
enum BuiltinShaderTexture : int32_t
{
    kShaderTexWhite = 0,
    kShaderTexBlack = 1,
    kShaderTexRed = 2,
    kShaderTexGray = 3,
    kShaderTexGrey = 4,
    kShaderTexGrayscaleRamp = 5,
    kShaderTexGreyscaleRamp = 6,
    kShaderTexBump = 7,
    kShaderTexLightmap = 8,
    kShaderTexVeltoLightmap = 9,
    kShaderTexVeltoLightmapInd = 10,
    kShaderTexCount = 11
};

// The fixed-function matrix uniforms the OpenGL ES 2.0 device computes per
// draw; they are never property values.
enum BuiltinGLESMatrixParam : int32_t
{
    kGLESMatrixMVP = 0,
    kGLESMatrixModelView = 1,
    kGLESMatrixObjectToWorld = 2,
    kGLESMatrixProjection = 3,
    kGLESMatrixWorldToObject = 4,
    kGLESMatrixTransposeModelView = 5,
    kGLESMatrixInvTransModelView = 6,
    kGLESMatrixTexture0 = 7, // 7..14
    kGLESMatrixNormalMatrix = 15,
    kGLESMatrixCount = 16
};

// The name at a table index; null outside the table.
const char* GetBuiltinTexturePropertyName(int index);
const char* GetBuiltinMatrixParamName(int index);
const char* GetBuiltinVectorParamName(int index);
const char* GetBuiltinGLESMatrixParamName(int index);

// Exact, case-sensitive searches. They answer the slot, with aliases mapped to
// the slot they share; outIndex may be null.
bool FindBuiltinTextureProperty(const char* name, int* outIndex);
bool FindBuiltinShaderVectorParam(const char* name, int* outSlot);
bool FindBuiltinShaderMatrixParam(const char* name, int* outSlot);
// The index of a fixed-function matrix uniform name, or -1.
int FindBuiltinGLESMatrixParam(const char* name);

// Hands the tables to FastPropertyName, so property names that match them get
// the reserved identifiers. Engine start-up calls it before any shader or
// material interns a name; the device constructor calls it too. Idempotent.
void InstallBuiltinShaderParamNames();
