#pragma once
// The render loop benchmarks' floor: a bare frustum test of the renderers'
// boxes and a std::sort of the kept ones' 24-byte keys (queue, material,
// distance, index), the least any cull and sort of them could cost.

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Geometry/AABB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct BareSortKey
{
    float distance;
    int32_t queue;
    int32_t material;
    int32_t index;
    const void* node;
};
static_assert(sizeof(BareSortKey) == 24, "the floor sorts 24-byte keys");

class BareCullAndSort
{
public:
    BareCullAndSort(const Matrix4x4f& worldToClip, const std::vector<AABB>& boxes) : m_Boxes(boxes)
    {
        ExtractProjectionPlanes(worldToClip, m_Planes);
        m_Keys.reserve(boxes.size());
    }

    void operator()()
    {
        m_Keys.clear();
        for (const AABB& box : m_Boxes)
        {
            if (AABBTouchesPlanes(box, m_Planes))
                m_Keys.push_back(BareSortKey{-box.GetCenter().z, int32_t(m_Keys.size() % 3), int32_t(m_Keys.size() % 7),
                                             int32_t(m_Keys.size()), &box});
        }
        std::sort(m_Keys.begin(), m_Keys.end(), [](const BareSortKey& a, const BareSortKey& b) {
            if (a.queue != b.queue)
                return a.queue < b.queue;
            if (a.material != b.material)
                return a.material < b.material;
            if (a.distance != b.distance)
                return a.distance > b.distance;
            return a.index < b.index;
        });
        benchmark::DoNotOptimize(m_Keys.data());
    }

    size_t KeptCount() const { return m_Keys.size(); }

private:
    const std::vector<AABB>& m_Boxes;
    Plane m_Planes[6];
    std::vector<BareSortKey> m_Keys;
};
