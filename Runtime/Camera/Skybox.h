#pragma once
// The skybox: a material drawn around the camera position at ten times the
// far clip plane, with a projection whose far plane is at infinity, so it
// never clips and lies behind everything drawn before it. The render loop
// entry draws it between the opaque and the transparent lists for a camera
// that clears with clear flags 1. A shader whose first subshader has six
// passes is drawn as six cube faces (+z, -z, +x, -x, +y, -y), one pass per
// face; any other as one camera-facing quad with its first pass. The
// device's world, view and projection matrices are left as they were found.
// Main thread only.

class Camera;
namespace Velto
{
class Material;
}

// The render settings' skybox material, or null (no render settings, no
// material, or a reference that does not resolve).
Velto::Material* GetCameraSkyboxMaterial(const Camera& camera);

// Nothing for a null material, or for a shader whose first subshader has no
// pass to draw.
void DrawSkybox(Velto::Material* material, Camera& camera);

// For tests: the vertices of face i (0..5), four of {x, y, z, u, v}.
const float* GetSkyboxFaceVertices(int face);
