/*
 * Holds the installed camera source behind a pointer that is never null, so callers need no check.
 */
#include "Runtime/Graphics/CurrentCamera.h"

namespace
{
CurrentCameraSource gDefaultSource;
CurrentCameraSource* gSource = &gDefaultSource;
} // namespace

void SetCurrentCameraSource(CurrentCameraSource* source)
{
    gSource = source ? source : &gDefaultSource;
}

CurrentCameraSource& GetCurrentCameraSource()
{
    return *gSource;
}
