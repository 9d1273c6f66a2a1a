#pragma once
// The graphics device's way into property sheets and texture environments
// (Runtime/GfxDevice/ShaderLibraryBridge.h), installed while the
// global properties exist.

class ShaderLibraryBridge;

namespace Prismal
{
const ShaderLibraryBridge& GetPropertySheetBridge();
}
