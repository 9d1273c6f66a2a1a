// Bodies of the Gizmos internal calls. Gizmos are drawn by editing tools; the
// player has none, so every call returns at once and scripts that draw them
// run unchanged.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

extern "C" void Gizmos_CUSTOM_INTERNAL_set_color(const ColorRGBAf* /*value*/)
{
}

extern "C" void Gizmos_CUSTOM_INTERNAL_CALL_DrawLine(const Vector3f* /*from*/, const Vector3f* /*to*/)
{
}

extern "C" void Gizmos_CUSTOM_INTERNAL_CALL_DrawWireSphere(const Vector3f* /*center*/, float /*radius*/)
{
}

extern "C" void Gizmos_CUSTOM_INTERNAL_CALL_DrawSphere(const Vector3f* /*center*/, float /*radius*/)
{
}

extern "C" void Gizmos_CUSTOM_INTERNAL_CALL_DrawWireCube(const Vector3f* /*center*/, const Vector3f* /*size*/)
{
}
