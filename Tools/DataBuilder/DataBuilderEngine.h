#pragma once
// The part of engine start-up the data builder needs: every engine class
// registered and the class initialisers run, so objects can be made by class
// and files opened. Runs once; later calls do nothing.
void InitializeDataBuilderEngine();
