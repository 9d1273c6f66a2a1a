#pragma once
// An object's serialized stream through the engine's own write and read passes,
// over a block memory cache as cloning uses them.
#include <cstddef>
#include <cstdint>
#include <vector>

class Object;
struct ResourceImageGroup;

// The object's stream as the write pass produces it (memory references unless flags say otherwise).
std::vector<uint8_t> WriteObject(Object& object, int32_t flags = 0);
// Reads `bytes` into the object; returns the bytes consumed.
size_t ReadObject(Object& object, const std::vector<uint8_t>& bytes, int32_t flags = 0,
                  const ResourceImageGroup* images = nullptr);
