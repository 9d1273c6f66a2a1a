#pragma once
// The shaders library's registration (shaders, materials and textures): the
// scripting layer's first (the player layer's in builds without the managed
// runtime), then the texture base; installs the texture sampling policies as
// the quality settings' target and the texture reload as the device reset's
// hook. Runs once however often it is called; call it before
// RegisterAllEngineClasses.

void RegisterShaderClasses();
