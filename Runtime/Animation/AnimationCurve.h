#pragma once
// Keyframe curves over float, Vector3f and Quaternionf: sorted keys joined by
// cubic Hermite segments, a wrap mode before the first key and one after the
// last, and two evaluation caches (Evaluate's and EvaluateClamp's) so that
// clip sampling and script or audio evaluation of one curve do not evict each
// other. Also the time-wrapping functions Repeat and PingPong, which the
// animation states use too.
//
// Serialized as "AnimationCurve" (version 2): "m_Curve" (the keys as plain
// floats, 16, 40 or 52 bytes each), "m_PreInfinity", "m_PostInfinity". With
// a resource image active the reader takes "ri_size" (a key count) and
// "ri_offset" and borrows the keys from the image.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"
#include "Runtime/Utilities/GrowableArray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

// Internal wrap modes, as stored in m_PreInfinity / m_PostInfinity and in files.
enum InternalWrapMode : int32_t
{
    kInternalWrapPingPong = 0,
    kInternalWrapLoop = 1,
    kInternalWrapClamp = 2,
};

// The WrapMode numbers scripts and animation states use.
enum WrapMode : int32_t
{
    kWrapModeDefault = 0,
    kWrapModeOnce = 1,
    kWrapModeLoop = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

inline int32_t WrapModeFromScript(int32_t wrapMode)
{
    if (wrapMode == kWrapModeLoop)
        return kInternalWrapLoop;
    if (wrapMode == kWrapModePingPong)
        return kInternalWrapPingPong;
    return kInternalWrapClamp;
}

inline int32_t WrapModeToScript(int32_t internalMode)
{
    if (internalMode == kInternalWrapLoop)
        return kWrapModeLoop;
    if (internalMode == kInternalWrapPingPong)
        return kWrapModePingPong;
    return kWrapModeClampForever;
}

// floor, not truncation: a negative t wraps into [0, length) too.
inline float Repeat(float t, float length)
{
    return t - std::floor(t / length) * length;
}

inline float PingPong(float t, float length)
{
    return length - std::abs(Repeat(t, length * 2.0f) - length);
}

inline float HermiteInterpolate(float s, float p0, float m0, float m1, float p1)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float a = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float b = s3 - 2.0f * s2 + s;
    const float c = s3 - s2;
    const float d = -2.0f * s3 + 3.0f * s2;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

// Component access shared by the three value types.
template <class T>
struct CurveValueTraits;

template <>
struct CurveValueTraits<float>
{
    static constexpr int kComponents = 1;
    static float& Get(float& v, int) { return v; }
    static float Get(const float& v, int) { return v; }
    static float Zero() { return 0.0f; }
};

template <>
struct CurveValueTraits<Vector3f>
{
    static constexpr int kComponents = 3;
    static float& Get(Vector3f& v, int i) { return v[i]; }
    static float Get(const Vector3f& v, int i) { return v[i]; }
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
};

template <>
struct CurveValueTraits<Quaternionf>
{
    static constexpr int kComponents = 4;
    static float& Get(Quaternionf& v, int i) { return v[i]; }
    static float Get(const Quaternionf& v, int i) { return v[i]; }
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
};

template <class T>
struct Keyframe
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    Keyframe() = default;
    Keyframe(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero())
    {
    }
};

// Keys are plain floats: a whole key block is one copy in both directions.
template <class T>
struct SerializeTraits<Keyframe<T>>
{
    static const char* GetTypeString() { return "Keyframe"; }
    template <class TransferFunction>
    static void Transfer(Keyframe<T>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.time, "time");
        transfer.Transfer(data.value, "value");
        transfer.Transfer(data.inSlope, "inSlope");
        transfer.Transfer(data.outSlope, "outSlope");
    }
    static constexpr int32_t kStoredSize =
        static_cast<int32_t>(sizeof(float) * (1 + 3 * CurveValueTraits<T>::kComponents));
    static constexpr int32_t kMinStoredSize = kStoredSize;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = sizeof(Keyframe<T>) == kStoredSize;
    static constexpr bool kMayContainReferences = false;
};

static_assert(sizeof(Keyframe<float>) == 16 && sizeof(Keyframe<Vector3f>) == 40 && sizeof(Keyframe<Quaternionf>) == 52,
              "keys are stored as their memory");

template <class T>
class AnimationCurve
{
public:
    typedef Keyframe<T> Key;
    typedef CurveValueTraits<T> Traits;

    struct Cache
    {
        int32_t index;
        float time;
        float timeEnd;
        T a, b, c, d;
    };

    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Segments shorter than this are evaluated as if they had this length.
    static constexpr float kMinSegmentLength = 0.0001f;
    // The constant region before the first key reaches this far back.
    static constexpr float kPreRegionLength = 1000.0f;

    AnimationCurve()
    {
        m_Cache.timeEnd = 0.0f;
        m_ClampCache.timeEnd = 0.0f;
        InvalidateCache();
    }
    AnimationCurve(const AnimationCurve& other)
        : m_Cache(other.m_Cache), m_ClampCache(other.m_ClampCache), m_PreInfinity(other.m_PreInfinity),
          m_PostInfinity(other.m_PostInfinity)
    {
        CopyKeys(other.m_Curve.Data(), other.m_Curve.Size());
    }
    AnimationCurve& operator=(const AnimationCurve& other)
    {
        if (this == &other)
            return *this;
        CopyKeys(other.m_Curve.Data(), other.m_Curve.Size());
        m_Cache = other.m_Cache;
        m_ClampCache = other.m_ClampCache;
        m_PreInfinity = other.m_PreInfinity;
        m_PostInfinity = other.m_PostInfinity;
        return *this;
    }
    // The key array frees its memory unless it is borrowed.
    ~AnimationCurve() = default;

    // ---- Keys

    int GetKeyCount() const { return static_cast<int>(m_Curve.Size()); }
    const Key& GetKey(int index) const { return m_Curve[static_cast<uint32_t>(index)]; }
    const Key* GetKeys() const { return m_Curve.Data(); }
    bool KeysAreBorrowed() const { return m_Curve.IsBorrowed(); }
    uint32_t GetKeyCapacity() const { return m_Curve.Capacity(); }

    // (first key time, last key time); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const
    {
        if (m_Curve.Size() == 0)
            return {kInfinity, -kInfinity};
        return {m_Curve[0].time, m_Curve[m_Curve.Size() - 1].time};
    }

    void InvalidateCache()
    {
        InvalidateOne(m_Cache);
        InvalidateOne(m_ClampCache);
    }

    int32_t GetPreInfinityInternal() const { return m_PreInfinity; }
    int32_t GetPostInfinityInternal() const { return m_PostInfinity; }
    // Internal modes straight in (the packers and the builder copy them as stored).
    void SetPreInfinityInternal(int32_t mode)
    {
        m_PreInfinity = mode;
        InvalidateCache();
    }
    void SetPostInfinityInternal(int32_t mode)
    {
        m_PostInfinity = mode;
        InvalidateCache();
    }
    // WrapMode numbers, as scripts see them.
    void SetPreInfinity(int32_t wrapMode) { SetPreInfinityInternal(WrapModeFromScript(wrapMode)); }
    void SetPostInfinity(int32_t wrapMode) { SetPostInfinityInternal(WrapModeFromScript(wrapMode)); }
    int32_t GetPreInfinity() const { return WrapModeToScript(m_PreInfinity); }
    int32_t GetPostInfinity() const { return WrapModeToScript(m_PostInfinity); }

    const Cache& GetEvaluateCache() const { return m_Cache; }
    const Cache& GetClampCache() const { return m_ClampCache; }

    // ---- Evaluation

    // The value with the wrap modes applied; uses and refills cache 1.
    T Evaluate(float t)
    {
        if (m_Cache.time <= t && t < m_Cache.timeEnd)
            return Polynomial(m_Cache, t - m_Cache.time);
        const uint32_t n = m_Curve.Size();
        if (n == 0)
            return Traits::Zero();
        if (n == 1)
            return m_Curve[0].value;
        const float begin = m_Curve[0].time;
        const float end = m_Curve[n - 1].time;
        int32_t mode;
        if (t >= end)
        {
            if (m_PostInfinity == kInternalWrapClamp)
            {
                SetConstant(m_Cache, end, kInfinity, m_Curve[n - 1].value);
                return m_Curve[n - 1].value;
            }
            mode = m_PostInfinity;
        }
        else if (t < begin)
        {
            if (m_PreInfinity == kInternalWrapClamp)
            {
                SetConstant(m_Cache, PreRegionStart(t), begin, m_Curve[0].value);
                return m_Curve[0].value;
            }
            mode = m_PreInfinity;
        }
        else
        {
            int lhs;
            int rhs;
            FindIndex(m_Cache, t, lhs, rhs);
            CalculateCache(m_Cache, lhs, rhs, 0.0f);
            return Polynomial(m_Cache, t - m_Cache.time);
        }

        if (mode == kInternalWrapLoop)
        {
            const float wrapped = begin + Repeat(t - begin, end - begin);
            int lhs;
            int rhs;
            FindIndex(m_Cache, wrapped, lhs, rhs);
            // The offset keeps the cache valid for this segment within the current repetition.
            CalculateCache(m_Cache, lhs, rhs, t - wrapped);
            return Polynomial(m_Cache, t - m_Cache.time);
        }
        // Ping-pong (and unknown modes) run backwards half the time: never cached.
        return EvaluateUncached(t);
    }

    // Both ends clamped whatever the wrap modes; uses and refills cache 2.
    // Needs at least one key (its callers sample curves of two or more).
    // Always inlined: the samplers call it per curve per frame, and on a cache
    // hit it is a few multiply-adds.
    [[gnu::always_inline]] T EvaluateClamp(float t)
    {
        if (m_ClampCache.time <= t && t < m_ClampCache.timeEnd) [[likely]]
            return Polynomial(m_ClampCache, t - m_ClampCache.time);
        return EvaluateClampRefill(t);
    }

    // EvaluateClamp past its cache: finds the segment (or end region) and refills it.
    T EvaluateClampRefill(float t)
    {
        const uint32_t n = m_Curve.Size();
        const float begin = m_Curve[0].time;
        const float end = m_Curve[n - 1].time;
        // The end regions give their key's value as such: through the
        // constant polynomial an infinite time would make 0 * inf = NaN.
        if (t > end)
        {
            SetConstant(m_ClampCache, end, kInfinity, m_Curve[n - 1].value);
            return m_Curve[n - 1].value;
        }
        if (t < begin)
        {
            SetConstant(m_ClampCache, PreRegionStart(t), begin, m_Curve[0].value);
            return m_Curve[0].value;
        }
        int lhs;
        int rhs;
        FindIndex(m_ClampCache, t, lhs, rhs);
        CalculateCache(m_ClampCache, lhs, rhs, 0.0f);
        return Polynomial(m_ClampCache, t - m_ClampCache.time);
    }

    // Where a constant region before the first key starts: a finite time, so
    // that a later -inf misses the cache instead of evaluating its
    // polynomial at -inf - -inf = NaN.
    static float PreRegionStart(float t) { return std::max(t, -std::numeric_limits<float>::max()) - kPreRegionLength; }

    // The value at t without touching either cache (cache 1 is the search hint).
    T EvaluateUncached(float t) const
    {
        const float wrapped = WrapTime(t);
        int lhs;
        int rhs;
        FindIndex(m_Cache, wrapped, lhs, rhs);
        const Key& left = m_Curve[static_cast<uint32_t>(lhs)];
        const Key& right = m_Curve[static_cast<uint32_t>(rhs)];
        const float dx = right.time - left.time;
        T result = left.value;
        for (int i = 0; i < Traits::kComponents; ++i)
        {
            float s = 0.0f;
            float m0 = 0.0f;
            float m1 = 0.0f;
            if (dx != 0.0f)
            {
                s = (wrapped - left.time) / dx;
                m0 = dx * Traits::Get(left.outSlope, i);
                m1 = dx * Traits::Get(right.inSlope, i);
            }
            Traits::Get(result, i) =
                HermiteInterpolate(s, Traits::Get(left.value, i), m0, m1, Traits::Get(right.value, i));
        }
        if (IsStepped(left, right))
            return left.value;
        return result;
    }

    // t taken into the key range by the wrap mode of its side.
    float WrapTime(float t) const
    {
        const uint32_t n = m_Curve.Size();
        const float begin = m_Curve[0].time;
        const float end = m_Curve[n - 1].time;
        int32_t mode;
        if (begin > t)
            mode = m_PreInfinity;
        else if (end < t)
            mode = m_PostInfinity;
        else
            return t;
        if (mode == kInternalWrapClamp)
            return begin > t ? begin : end;
        if (mode == kInternalWrapPingPong)
            return begin + PingPong(t - begin, end - begin);
        return begin + Repeat(t - begin, end - begin);
    }

    // The segment (lhs, rhs) holding t, searched first near the cache's index.
    // Keys from files may be unsorted and times may be NaN: both ends are
    // kept inside the key array whatever the search finds.
    void FindIndex(const Cache& cache, float t, int& lhs, int& rhs) const
    {
        const int n = static_cast<int>(m_Curve.Size());
        const Key* keys = m_Curve.Data();
        int i = cache.index;
        if (i >= 0 && i < n)
        {
            if (keys[i].time < t)
            {
                for (int j = 0; j < 3; ++j)
                {
                    const int k = i + j + 1;
                    if (k < n && t < keys[k].time)
                    {
                        lhs = i + j;
                        rhs = k;
                        return;
                    }
                }
            }
            else
            {
                for (int j = 0; j < 3; ++j)
                {
                    if (i >= 0 && t >= keys[i].time)
                    {
                        lhs = i;
                        rhs = std::min(i + 1, n - 1);
                        return;
                    }
                    --i;
                }
            }
        }
        // The number of keys with time <= t; a NaN time compares false with
        // every key and so counts them all.
        const Key* upper =
            std::upper_bound(keys, keys + n, t, [](float value, const Key& key) { return value < key.time; });
        const int m = static_cast<int>(upper - keys);
        lhs = std::max(m - 1, 0);
        rhs = std::min(m, n - 1);
    }

    // The segment's cubic in absolute seconds, shifted by offset (loops).
    void CalculateCache(Cache& cache, int lhs, int rhs, float offset) const
    {
        const Key& left = m_Curve[static_cast<uint32_t>(lhs)];
        const Key& right = m_Curve[static_cast<uint32_t>(rhs)];
        cache.index = lhs;
        cache.time = left.time + offset;
        cache.timeEnd = right.time + offset;
        float dx = right.time - left.time;
        if (dx < kMinSegmentLength)
            dx = kMinSegmentLength;
        const float q = 1.0f / (dx * dx);
        for (int i = 0; i < Traits::kComponents; ++i)
        {
            const float dy = Traits::Get(right.value, i) - Traits::Get(left.value, i);
            const float m1 = Traits::Get(left.outSlope, i);
            const float m2 = Traits::Get(right.inSlope, i);
            Traits::Get(cache.a, i) = (dx * m1 + dx * m2 - dy - dy) * q / dx;
            Traits::Get(cache.b, i) = (dy + dy + dy - dx * m1 - dx * m1 - dx * m2) * q;
            Traits::Get(cache.c, i) = m1;
            Traits::Get(cache.d, i) = Traits::Get(left.value, i);
        }
        HandleSteppedSegment(cache, left, right);
    }

    // ---- Editing (float curves; indices are trusted, the script layer checks them)

    // Inserts in time order; -1 (and no change) when a key has exactly that time.
    int AddKey(const Key& key)
    {
        InvalidateCache();
        const uint32_t n = m_Curve.Size();
        const Key* keys = m_Curve.Data();
        const Key* found =
            std::lower_bound(keys, keys + n, key, [](const Key& a, const Key& b) { return a.time < b.time; });
        const uint32_t index = static_cast<uint32_t>(found - keys);
        if (index < n && keys[index].time == key.time)
            return -1;
        InsertKey(index, key);
        return static_cast<int>(index);
    }

    int AddKeySmooth(float time, const T& value)
    {
        const int index = AddKey(Key(time, value));
        if (index == -1)
            return -1;
        if (index > 0)
            SmoothTangents(index - 1, 0.0f);
        SmoothTangents(index, 0.0f);
        if (index + 1 < GetKeyCount())
            SmoothTangents(index + 1, 0.0f);
        return index;
    }

    void RemoveKey(int index)
    {
        InvalidateCache();
        MakeKeysOwned();
        const uint32_t n = m_Curve.Size();
        const uint32_t i = static_cast<uint32_t>(index);
        std::memmove(static_cast<void*>(m_Curve.Data() + i), m_Curve.Data() + i + 1, size_t(n - i - 1) * sizeof(Key));
        // Removing never shrinks the memory.
        m_Curve.ResizeUninitialized(n - 1);
    }

    // Replaces a key keeping the order. A key that lands within 0.00001 s of
    // a neighbour keeps its old time. When the key cannot be placed (another
    // key holds its time) it goes back where it was and -1 is returned.
    int MoveKey(int index, const Key& key)
    {
        const Key previous = m_Curve[static_cast<uint32_t>(index)];
        RemoveKey(index);
        Key moved = key;
        const int segment = FindSegmentIndex(moved.time);
        if (segment >= 0)
        {
            const int n = GetKeyCount();
            bool close = IsClose(moved.time, m_Curve[static_cast<uint32_t>(segment)].time) ||
                         IsClose(moved.time, m_Curve[static_cast<uint32_t>(n - 1)].time);
            if (segment > 0)
                close = close || IsClose(moved.time, m_Curve[static_cast<uint32_t>(segment - 1)].time);
            if (segment + 1 < n)
                close = close || IsClose(moved.time, m_Curve[static_cast<uint32_t>(segment + 1)].time);
            if (close)
                moved.time = previous.time;
        }
        const int result = AddKey(moved);
        if (result == -1)
            InsertKey(static_cast<uint32_t>(index), previous);
        return result;
    }

    // The left key of the segment strictly inside the key range holding t;
    // -1 outside it (and for a NaN time, which lies nowhere).
    int FindSegmentIndex(float t) const
    {
        const std::pair<float, float> range = GetRange();
        if (!(t > range.first && t < range.second))
            return -1;
        const uint32_t n = m_Curve.Size();
        const Key* keys = m_Curve.Data();
        const Key* found =
            std::lower_bound(keys, keys + n, t, [](const Key& key, float value) { return key.time < value; });
        const int m = static_cast<int>(found - keys);
        return std::max(0, std::min(m - 1, static_cast<int>(n) - 2));
    }

    void SmoothTangents(int index, float weight)
    {
        const int n = GetKeyCount();
        if (n < 2)
            return;
        MakeKeysOwned();
        Key* keys = m_Curve.Data();
        const int i = index;
        T slope;
        if (i == 0)
        {
            slope = (keys[1].value - keys[0].value) / (keys[1].time - keys[0].time);
        }
        else if (i == n - 1)
        {
            slope = (keys[i].value - keys[i - 1].value) / (keys[i].time - keys[i - 1].time);
        }
        else
        {
            const T m1 = SafeDivide(keys[i].value - keys[i - 1].value, keys[i].time - keys[i - 1].time);
            const T m2 = SafeDivide(keys[i + 1].value - keys[i].value, keys[i + 1].time - keys[i].time);
            slope = m1 * ((1.0f + weight) * 0.5f) + m2 * ((1.0f - weight) * 0.5f);
        }
        keys[i].inSlope = slope;
        keys[i].outSlope = slope;
        InvalidateCache();
    }

    // Replaces every key by a copy of [first, last); the caches are the caller's.
    void Assign(const Key* first, const Key* last) { CopyKeys(first, static_cast<uint32_t>(last - first)); }

    // Ascending time. NaN times go after every other: `<` alone is no strict
    // weak order with NaN, and std::sort may then run off the array.
    void Sort()
    {
        MakeKeysOwned();
        Key* keys = m_Curve.Data();
        std::sort(keys, keys + m_Curve.Size(), [](const Key& a, const Key& b) {
            const bool aNaN = std::isnan(a.time);
            const bool bNaN = std::isnan(b.time);
            if (aNaN || bNaN)
                return !aNaN && bNaN;
            return a.time < b.time;
        });
        InvalidateCache();
    }

    // ---- Serialization

    static const char* GetTypeString() { return "AnimationCurve"; }
    static constexpr bool kMayContainReferences = false;
    // The key count and both wrap modes.
    static constexpr int32_t kMinSerializedSize = 12;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        if constexpr (TransferFunction::kIsReading)
        {
            ReadKeys(transfer);
        }
        else if constexpr (TransferFunction::kIsWriting)
        {
            // A side file gets the key block, the stream its key count.
            if (transfer.IsResourceImageActive())
                transfer.WriteArrayToImage(m_Curve.Data(), size_t(m_Curve.Size()) * sizeof(Key), m_Curve.Size());
            else
                transfer.Transfer(m_Curve, "m_Curve", kHideInEditorFlag);
        }
        else
        {
            transfer.Transfer(m_Curve, "m_Curve", kHideInEditorFlag);
        }
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kHideInEditorFlag);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kHideInEditorFlag);
        if constexpr (TransferFunction::kIsReading)
            InvalidateCache();
    }

private:
    static void InvalidateOne(Cache& cache)
    {
        cache.index = 0;
        cache.time = kInfinity;
    }

    static void SetConstant(Cache& cache, float time, float timeEnd, const T& value)
    {
        cache.time = time;
        cache.timeEnd = timeEnd;
        cache.a = Traits::Zero();
        cache.b = Traits::Zero();
        cache.c = Traits::Zero();
        cache.d = value;
    }

    static T Polynomial(const Cache& cache, float u)
    {
        T result;
        for (int i = 0; i < Traits::kComponents; ++i)
            Traits::Get(result, i) =
                ((Traits::Get(cache.a, i) * u + Traits::Get(cache.b, i)) * u + Traits::Get(cache.c, i)) * u +
                Traits::Get(cache.d, i);
        return result;
    }

    // Only +infinity steps; a rotation steps whole or not at all.
    static bool IsStepped(const Key& left, const Key& right)
    {
        for (int i = 0; i < Traits::kComponents; ++i)
            if (Traits::Get(left.outSlope, i) == kInfinity || Traits::Get(right.inSlope, i) == kInfinity)
                return true;
        return false;
    }

    static void HandleSteppedSegment(Cache& cache, const Key& left, const Key& right)
    {
        if constexpr (std::is_same_v<T, Quaternionf>)
        {
            if (IsStepped(left, right))
                SetCoefficientsConstant(cache, left.value);
        }
        else
        {
            for (int i = 0; i < Traits::kComponents; ++i)
            {
                if (Traits::Get(left.outSlope, i) == kInfinity || Traits::Get(right.inSlope, i) == kInfinity)
                {
                    Traits::Get(cache.a, i) = 0.0f;
                    Traits::Get(cache.b, i) = 0.0f;
                    Traits::Get(cache.c, i) = 0.0f;
                    Traits::Get(cache.d, i) = Traits::Get(left.value, i);
                }
            }
        }
    }

    static void SetCoefficientsConstant(Cache& cache, const T& value)
    {
        cache.a = Traits::Zero();
        cache.b = Traits::Zero();
        cache.c = Traits::Zero();
        cache.d = value;
    }

    static bool IsClose(float a, float b) { return std::abs(a - b) < 0.00001f; }

    static T SafeDivide(const T& a, float b)
    {
        if (std::abs(b) > 0.00001f)
            return a / b;
        return Traits::Zero();
    }

    // Borrowed image memory is never written: edits first take a copy.
    void MakeKeysOwned()
    {
        if (m_Curve.IsBorrowed() && m_Curve.Size() > 0)
            m_Curve.ResizeUninitialized(m_Curve.Size());
    }

    // Grows to exactly one more key (copying borrowed keys first) and inserts.
    void InsertKey(uint32_t index, const Key& key)
    {
        const uint32_t n = m_Curve.Size();
        m_Curve.Reserve(n + 1);
        MakeKeysOwned();
        m_Curve.ResizeUninitialized(n + 1);
        Key* keys = m_Curve.Data();
        std::memmove(static_cast<void*>(keys + index + 1), keys + index, size_t(n - index) * sizeof(Key));
        keys[index] = key;
    }

    // From raw bytes: a key slice of an image need not be aligned.
    void CopyKeys(const void* keys, uint32_t count)
    {
        if (m_Curve.IsBorrowed())
        {
            m_Curve.~GrowableArray();
            new (&m_Curve) GrowableArray<Key>();
        }
        m_Curve.ResizeUninitialized(count);
        if (count > 0)
            std::memcpy(static_cast<void*>(m_Curve.Data()), keys, size_t(count) * sizeof(Key));
    }

    void BorrowKeys(const Key* keys, uint32_t count)
    {
        m_Curve.~GrowableArray();
        new (&m_Curve) GrowableArray<Key>(const_cast<Key*>(keys), count, count);
    }

    // One block read into the keys, or (resource image active) a key slice
    // of the image, borrowed when it is aligned for the keys' floats.
    template <class Reader>
    void ReadKeys(Reader& reader)
    {
        if (reader.GetActiveResourceImage() != Reader::kNoResourceImage)
        {
            uint32_t riSize = 0;
            uint32_t riOffset = 0;
            reader.Transfer(riSize, "ri_size");
            reader.Transfer(riOffset, "ri_offset");
            // ri_size counts keys: the byte size, in 64 bits, is what the
            // image must hold (and bounds the count as an array's).
            const uint64_t bytes = uint64_t(riSize) * sizeof(Key);
            const uint8_t* slice = reader.GetResourceImageData(riOffset, bytes);
            reader.SetActiveResourceImage(Reader::kNoResourceImage);
            if (!slice)
            {
                CopyKeys(nullptr, 0);
                return;
            }
            if (reinterpret_cast<uintptr_t>(slice) % alignof(Key) == 0)
                BorrowKeys(reinterpret_cast<const Key*>(slice), riSize);
            else
                CopyKeys(slice, riSize);
            return;
        }
        const int32_t count = reader.ReadArraySize();
        if (!reader.CheckArrayCount(count, sizeof(Key)))
        {
            CopyKeys(nullptr, 0);
            return;
        }
        CopyKeys(nullptr, 0);
        m_Curve.ResizeUninitialized(static_cast<uint32_t>(count));
        if (count > 0)
            reader.ReadBytes(m_Curve.Data(), size_t(count) * sizeof(Key));
    }

    Cache m_Cache;
    Cache m_ClampCache;
    GrowableArray<Key> m_Curve;
    int32_t m_PreInfinity = kInternalWrapClamp;
    int32_t m_PostInfinity = kInternalWrapClamp;
};

typedef AnimationCurve<float> AnimationCurveFloat;
typedef AnimationCurve<Vector3f> AnimationCurveVec3;
typedef AnimationCurve<Quaternionf> AnimationCurveQuat;
