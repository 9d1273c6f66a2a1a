/*
 * Turns an object into plain bytes and fills an object from such bytes by running its own write
 * and read passes over a temporary block memory cache. Each call builds a cache of its own, so
 * nothing carries over from one call to the next.
 */
#include "Tests/Common/ObjectStream.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"

std::vector<uint8_t> WriteObject(Object& object, int32_t flags)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(flags, -2);
    writer.GetCacheWriter().Init(cache);
    object.VirtualWriteFields(writer);
    // Finished before the size is taken, so that the copy below covers all that the pass wrote.
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    if (!bytes.empty())
        cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}

namespace
{
// The bytes in a block memory cache, as cloning reads them.
void FillCache(BlockMemoryCacher& cache, const std::vector<uint8_t>& bytes)
{
    BlockCacheWriter writer;
    writer.Init(cache);
    if (!bytes.empty())
        writer.Write(bytes.data(), bytes.size());
    writer.Finish();
}
} // namespace

size_t ReadObject(Object& object, const std::vector<uint8_t>& bytes, int32_t flags, const ResourceImageGroup* images)
{
    BlockMemoryCacher cache;
    FillCache(cache, bytes);
    BinaryReader reader(flags);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    if (images)
        reader.SetResourceImages(*images);
    // As a file's reader names the object when a resource image fails it.
    reader.SetObjectBeingRead(&object);
    object.VirtualReadFields(reader);
    // Where the read pass stopped: equal to bytes.size() when the whole stream was consumed.
    return reader.GetCacheReader().End();
}
