#pragma once
// The part of engine start-up the data builder needs: the engine classes
// registered and the class initialisers run, so objects can be made by class
// and files opened. `registerLibraryClasses` is the registration of the
// highest engine library the program links (RegisterEngineModules for
// velto-data; the builder's own libraries pass the registration of the layer
// whose classes they write): the classes of libraries above it stay
// placeholders. Does nothing once classes are registered, whoever did it.
void InitializeDataBuilderEngine(void (*registerLibraryClasses)());
