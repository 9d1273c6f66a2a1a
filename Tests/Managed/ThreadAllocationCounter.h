#pragma once
// The heap allocations the calling thread has made so far (malloc, calloc,
// realloc, and operator new through them), counted in every library of the
// runner, the managed runtime's included.
long AllocationsOnThisThread();
