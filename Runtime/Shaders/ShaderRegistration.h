#pragma once
// The shaders library's registration (shaders, materials and textures): the
// scripting layer's first (the player layer's in builds without the managed
// runtime), then the texture base and Texture2D; installs the texture
// sampling policies as the quality settings' target, the texture reload as
// the device reset's hook and Texture2D's pending uploads as the preload
// step's texture uploader. Runs once however often it is called; call it before
// RegisterAllEngineClasses.

void RegisterShaderClasses();
