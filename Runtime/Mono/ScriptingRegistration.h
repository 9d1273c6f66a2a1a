#pragma once
// The scripting bridge's registration: the player layer's first, then the
// script manager, script assets and script components. Runs once however
// often it is called; call it before RegisterAllEngineClasses.

void RegisterScriptingClasses();
