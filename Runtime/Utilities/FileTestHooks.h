#pragma once
// Test-only seams in the file layer (File.cpp). Nothing in the engine sets
// them; tests use them to make a disk fail at a chosen step of the atomic
// write, and to change a folder tree while a recursive delete walks it.
// Empty functions remove the hooks.

#include <functional>
#include <string>

enum AtomicWriteStep
{
    kAtomicWriteSync, // fsync of the temporary file
    kAtomicWriteRename, // rename of the temporary file over the target
};

// Called by WriteBytesToFile just before the step; a nonzero errno fails the
// step as the system call would have, and the step is not done.
void SetAtomicWriteFaultForTesting(std::function<int(AtomicWriteStep step)> fault);

// Called by DeleteRecursive for every entry (the path itself included) once
// its type was read and before it is removed or opened; the path is the
// one given joined with the entry names below it.
void SetDeleteEntryHookForTesting(std::function<void(const std::string& path)> hook);
