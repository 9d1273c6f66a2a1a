#pragma once
// Content lines of `velto-data dump` for what the game's folder holds: the
// tag manager's tags and layers, the physics manager's gravity, layer matrix,
// default material and solver iterations, the fixed step, the orientation
// settings, and each game object's name, layer and active flag, so tests of
// the game's scenes can read them.

void InstallGameDataDescribers();
