#pragma once
// The GUI manager's calls into managed code (GUIManagedCalls) and what the
// script component's GUI call needs of the GUI library (MonoBehaviourGUIHooks),
// made real for trees that host the managed runtime. Installed by the GUI's
// registration. Main thread only.

void InstallGUIScriptCalls();
