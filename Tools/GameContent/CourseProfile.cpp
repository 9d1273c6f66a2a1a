#include "Tools/GameContent/CourseProfile.h"

#include "Tools/GameContent/RigShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace
{
// The rig stands at z = 0; the start line a few metres ahead of it; flat
// ground from behind the rig to where the first segment begins.
constexpr float kProfileLeadIn = -15.0f;
constexpr float kProfileStartLine = 5.0f;
constexpr float kProfileFirstSegment = 12.0f;
// Flat ground before the finish line, and after it for the score board.
constexpr float kProfileFinishRunIn = 10.0f;
constexpr float kProfileRunOut = 30.0f;
// Ground before a gap's kicker, from the first segment or the last landing.
constexpr float kProfileGapRunUp = 25.0f;
// A gap's lip climbs no steeper than this, so the bike leaves it forwards.
constexpr double kProfileGapLipDegrees = 25.0;
// The speed a bike held at full throttle keeps at a lip after the flat
// run-up and the kicker (it comes with more), and how far beyond a gap its
// rear wheel must reach.
constexpr double kProfileGapDesignSpeed = 8.0;
constexpr double kProfileGapClearance = 1.0;
constexpr double kProfileGravity = 9.81;
// Shapes are drawn this much under the level's slope limit, so the points'
// rounding never crosses it.
constexpr double kProfileSlopeMargin = 0.9;

// splitmix64: the same numbers on every platform and library, which the
// standard distributions do not promise.
class ProfileRandom
{
public:
    explicit ProfileRandom(uint64_t seed) : m_State(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high).
    double Range(double low, double high) { return low + (high - low) * double(Next() >> 11) * 0x1.0p-53; }
    // Whole steps of the grid in [low, high].
    float GridRange(float low, float high)
    {
        const int first = int(std::ceil(low / kCourseGridStep));
        const int last = std::max(first, int(std::floor(high / kCourseGridStep)));
        return float(first + int(Next() % uint64_t(last - first + 1))) * kCourseGridStep;
    }

private:
    uint64_t m_State;
};

} // namespace

double CourseGapReach(double slope, double drop)
{
    const double angle = std::atan(slope);
    const double along = kProfileGapDesignSpeed * std::cos(angle), up = kProfileGapDesignSpeed * std::sin(angle);
    const double flight = (up + std::sqrt(up * up + 2.0 * kProfileGravity * drop)) / kProfileGravity;
    return along * flight - kProfileGapClearance;
}

namespace
{

float SnapToGrid(double length)
{
    return float(std::ceil(length / kCourseGridStep - 1e-9)) * kCourseGridStep;
}

struct ProfileBuilder
{
    CourseProfile& profile;
    float z = 0.0f;
    float y = 0.0f;

    std::vector<CoursePoint>& Run() { return profile.runs.back(); }

    // Appends a segment of `length` (whole grid steps) whose height is the
    // start's plus rise(u), u running from 0 to 1 over it (rise(0) = 0).
    void Shape(CourseSegmentKind kind, float length, const std::function<double(double)>& rise)
    {
        const CoursePoint start{z, y};
        const int steps = int(std::lround(length / kCourseGridStep));
        const double base = y;
        for (int i = 1; i <= steps; ++i)
        {
            const double u = double(i) / double(steps);
            const float pointZ = start.z + float(i) * kCourseGridStep;
            const float pointY = i == steps && rise(1.0) == 0.0 ? start.y : float(base + rise(u));
            Run().push_back({pointZ, pointY});
        }
        z = Run().back().z;
        y = Run().back().y;
        profile.segments.push_back({kind, start, {z, y}});
    }

    void Flat(float length)
    {
        Shape(CourseSegmentKind::kFlat, length, [](double) { return 0.0; });
    }

    // A smooth change of height: its steepest slope, at the middle, is 1.5 h / length.
    void Ramp(CourseSegmentKind kind, float length, double height)
    {
        Shape(kind, length, [height](double u) { return height * u * u * (3.0 - 2.0 * u); });
    }

    // Takes off from the end of the run to a landing `gap` ahead and `drop` below.
    void Gap(float gap, double drop)
    {
        const CoursePoint takeOff{z, y};
        const CoursePoint landing{z + gap, float(double(y) - drop)};
        profile.segments.push_back({CourseSegmentKind::kGap, takeOff, landing});
        profile.runs.push_back({landing});
        CoursePit pit;
        pit.startZ = takeOff.z;
        pit.endZ = landing.z;
        pit.lipY = takeOff.y;
        pit.landingY = landing.y;
        pit.floorY = landing.y - kCoursePitDepth;
        pit.gapZone = {takeOff.z, landing.z, pit.floorY, landing.y - kRigWheelRadius};
        pit.lipZone = {takeOff.z, std::min(landing.z, takeOff.z + 2.0f * kRigWheelRadius), pit.floorY,
                       takeOff.y - kRigWheelRadius};
        profile.pits.push_back(pit);
        z = landing.z;
        y = landing.y;
    }
};
} // namespace

const char* CourseSegmentKindName(CourseSegmentKind kind)
{
    switch (kind)
    {
    case CourseSegmentKind::kFlat: return "flat";
    case CourseSegmentKind::kRampUp: return "ramp up";
    case CourseSegmentKind::kRampDown: return "ramp down";
    case CourseSegmentKind::kRollers: return "rollers";
    case CourseSegmentKind::kKicker: return "kicker";
    case CourseSegmentKind::kTableTop: return "table-top";
    case CourseSegmentKind::kStep: return "step";
    case CourseSegmentKind::kGap: return "gap";
    }
    return "?";
}

float CourseLengthFor(int index)
{
    const int level = std::clamp(index, 0, kCourseLevelCount - 1);
    // Whole metres, so the length is exact in any precision.
    return float(std::lround(180.0 + 420.0 * double(level) / double(kCourseLevelCount - 1)));
}

float CourseMaxSlopeFor(int index)
{
    const int level = std::clamp(index, 0, kCourseLevelCount - 1);
    return float(10.0 + 25.0 * double(level) / double(kCourseLevelCount - 1));
}

float CourseMaxGapFor(int index)
{
    const int level = std::clamp(index, 0, kCourseLevelCount - 1);
    if (level < 4)
        return 0.0f;
    // Whole grid steps from 1.5 m at level 5 to 6 m at level 32.
    const double gap = 1.5 + 4.5 * double(level - 4) / double(kCourseLevelCount - 1 - 4);
    return float(std::floor(gap / kCourseGridStep + 1e-9)) * kCourseGridStep;
}

bool CourseProfile::HeightAt(float atZ, float* height) const
{
    for (const std::vector<CoursePoint>& run : runs)
    {
        if (run.empty() || atZ < run.front().z || atZ > run.back().z)
            continue;
        const auto after = std::lower_bound(run.begin(), run.end(), atZ,
                                            [](const CoursePoint& point, float value) { return point.z < value; });
        if (after->z == atZ || after == run.begin())
        {
            *height = after->y;
            return true;
        }
        const CoursePoint& before = *(after - 1);
        const float t = (atZ - before.z) / (after->z - before.z);
        *height = before.y + (after->y - before.y) * t;
        return true;
    }
    return false;
}

CourseProfile MakeCourseProfile(int index)
{
    CourseProfile profile;
    profile.index = std::clamp(index, 0, kCourseLevelCount - 1);
    const int level = profile.index;
    const double difficulty = double(level) / double(kCourseLevelCount - 1);
    profile.maxSlopeDegrees = CourseMaxSlopeFor(level);
    profile.maxGap = CourseMaxGapFor(level);
    profile.length = CourseLengthFor(level);
    profile.rigZ = 0.0f;
    profile.startZ = kProfileStartLine;
    profile.finishZ = kProfileStartLine + profile.length;

    ProfileRandom random(0x5EEDC0E5ull + uint64_t(level) * 7919ull);
    const double slope = std::tan(profile.maxSlopeDegrees * std::numbers::pi / 180.0) * kProfileSlopeMargin;
    // Heights stay in a band that the slope can climb back from before the finish.
    const double highest = std::min(8.0, slope * 14.0);
    const double lowest = -0.5 * highest;
    // The ramp back to the start's height from `height`.
    const auto homeRamp = [slope](float height) {
        return height == 0.0f ? 0.0f : std::max(2.0f, SnapToGrid(1.5 * std::fabs(double(height)) / slope));
    };
    const float segmentsEnd = profile.finishZ - kProfileFinishRunIn;
    // More segments per 100 m as the index grows: their mean length shrinks.
    const double meanLength = 100.0 / (3.0 + 9.0 * difficulty);

    ProfileBuilder builder{profile, kProfileLeadIn, 0.0f};
    profile.runs.push_back({{kProfileLeadIn, 0.0f}});
    builder.Flat(kProfileFirstSegment - kProfileLeadIn);

    if (level == 0)
    {
        // The first level: flat runs with a few gentle rollers (a bump of
        // 0.3 m over 10 m climbs at most 5.4 degrees).
        const float features = segmentsEnd - builder.z;
        const int rollers = 3;
        const float stretch = features / float(rollers);
        for (int i = 0; i < rollers; ++i)
        {
            const int bumps = 1 + int(random.Next() % 2);
            const float wave = 10.0f;
            const double amplitude = random.Range(0.2, 0.3);
            const float before = SnapToGrid(std::max(0.0, (stretch - float(bumps) * wave) * 0.5));
            builder.Flat(before);
            builder.Shape(CourseSegmentKind::kRollers, float(bumps) * wave, [amplitude, bumps](double u) {
                return amplitude * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(bumps) * u));
            });
        }
        builder.Flat(segmentsEnd - builder.z);
    }
    else
    {
        // A gap wants a run-up: none right after the start or another gap.
        float runUpFrom = kProfileFirstSegment + kProfileGapRunUp;
        for (int misses = 0; misses < 6;)
        {
            const float room = segmentsEnd - homeRamp(builder.y) - builder.z;
            if (room < 4.0f)
                break;
            // What to take back when the segment leaves no way home before the finish.
            const float beforeZ = builder.z, beforeY = builder.y, beforeRunUp = runUpFrom;
            const size_t segments = profile.segments.size(), runs = profile.runs.size(),
                         points = profile.runs.back().size(), obstacles = profile.obstacles.size(),
                         pits = profile.pits.size();
            const double y = builder.y;
            const double headroom = highest - y, footroom = y - lowest;
            // The kinds this level knows, by weight.
            std::vector<std::pair<CourseSegmentKind, int>> kinds = {
                {CourseSegmentKind::kFlat, 3},
                {CourseSegmentKind::kRollers, 3},
                {CourseSegmentKind::kRampUp, 2},
                {CourseSegmentKind::kRampDown, 2},
                {CourseSegmentKind::kKicker, level >= 2 ? 2 : 0},
                {CourseSegmentKind::kTableTop, level >= 2 ? 2 : 0},
                {CourseSegmentKind::kStep, level >= 3 ? 2 : 0},
                {CourseSegmentKind::kGap, profile.maxGap > 0.0f && builder.z >= runUpFrom ? 1 + level / 8 : 0}};
            int total = 0;
            for (const auto& kind : kinds)
                total += kind.second;
            int pick = int(random.Next() % uint64_t(total));
            CourseSegmentKind kind = CourseSegmentKind::kFlat;
            for (const auto& candidate : kinds)
            {
                if (pick < candidate.second)
                {
                    kind = candidate.first;
                    break;
                }
                pick -= candidate.second;
            }
            const float length = std::min(room, random.GridRange(0.6 * meanLength, 1.4 * meanLength));
            switch (kind)
            {
            case CourseSegmentKind::kFlat:
            {
                const float flat = std::max(4.0f, length);
                builder.Flat(flat);
                // Something to ride over in the middle of a long flat: lower
                // than half a wheel's radius, so the drive climbs it even
                // from a standstill.
                if (level >= 2 && flat >= 6.0f && random.Next() % 3 != 0)
                {
                    CourseObstacle obstacle;
                    obstacle.kind =
                        level >= 6 && random.Next() % 2 == 0 ? CourseObstacle::kCrate : CourseObstacle::kLog;
                    obstacle.z = builder.z - SnapToGrid(flat * 0.5);
                    obstacle.groundY = builder.y;
                    if (obstacle.kind == CourseObstacle::kLog)
                    {
                        obstacle.width = 4.0f;
                        obstacle.height = float(random.Range(0.1, 0.1 + 0.05 * difficulty));
                        obstacle.depth = 0.4f;
                    }
                    else
                    {
                        obstacle.width = 1.0f;
                        obstacle.height = float(random.Range(0.12, 0.12 + 0.04 * difficulty));
                        obstacle.depth = 0.8f;
                    }
                    profile.obstacles.push_back(obstacle);
                }
                break;
            }
            case CourseSegmentKind::kRollers:
            {
                const float wave = random.GridRange(4.0, 9.0);
                const int bumps = std::max(1, int(length / wave));
                const double amplitude =
                    std::min({random.Range(0.3, 1.0) * slope * double(wave) / std::numbers::pi, 1.5, headroom});
                builder.Shape(CourseSegmentKind::kRollers, float(bumps) * wave, [amplitude, bumps](double u) {
                    return std::max(0.0, amplitude) * 0.5 *
                           (1.0 - std::cos(2.0 * std::numbers::pi * double(bumps) * u));
                });
                break;
            }
            case CourseSegmentKind::kRampUp:
            case CourseSegmentKind::kRampDown:
            {
                const float ramp = std::max(6.0f, length);
                double height = random.Range(0.3, 1.0) * slope * double(ramp) / 1.5;
                const bool up =
                    kind == CourseSegmentKind::kRampUp ? headroom > footroom * 0.25 : footroom < headroom * 0.25;
                height = up ? std::min(height, headroom) : -std::min(height, footroom);
                builder.Ramp(up ? CourseSegmentKind::kRampUp : CourseSegmentKind::kRampDown, ramp, height);
                break;
            }
            case CourseSegmentKind::kKicker:
            {
                // Up with a curve that steepens to the lip, then a landing slope
                // back to where it started.
                const float up = random.GridRange(3.0, 6.0);
                const double height = std::min({random.Range(0.5, 1.0) * slope * double(up) / 2.0, 2.5, headroom});
                const float down = SnapToGrid(1.5 * height / slope);
                const float total = up + std::max(down, kCourseGridStep);
                const double lip = double(up) / double(total);
                builder.Shape(CourseSegmentKind::kKicker, total, [height, lip](double u) {
                    if (u <= lip)
                        return height * (u / lip) * (u / lip);
                    const double t = (u - lip) / (1.0 - lip);
                    return height * (1.0 - t * t * (3.0 - 2.0 * t));
                });
                break;
            }
            case CourseSegmentKind::kTableTop:
            {
                const float side = random.GridRange(4.0, 8.0);
                const float top = random.GridRange(3.0, 8.0);
                const double height = std::min({random.Range(0.5, 1.0) * slope * double(side) / 1.5, 3.0, headroom});
                const float total = 2.0f * side + top;
                const double rise = double(side) / double(total), fall = double(side + top) / double(total);
                builder.Shape(CourseSegmentKind::kTableTop, total, [height, rise, fall](double u) {
                    if (u <= rise)
                    {
                        const double t = u / rise;
                        return height * t * t * (3.0 - 2.0 * t);
                    }
                    if (u <= fall)
                        return height;
                    const double t = (u - fall) / (1.0 - fall);
                    return height * (1.0 - t * t * (3.0 - 2.0 * t));
                });
                break;
            }
            case CourseSegmentKind::kStep:
            {
                // A short steep change of height, then a flat landing.
                const float edge = random.GridRange(1.5, 3.0);
                double height = random.Range(0.6, 1.0) * slope * double(edge) / 1.5;
                height = std::min(height, 1.5);
                height = headroom > footroom ? std::min(height, headroom) : -std::min(height, footroom);
                builder.Ramp(CourseSegmentKind::kStep, edge, height);
                builder.Flat(3.0f);
                break;
            }
            case CourseSegmentKind::kGap:
            {
                // A flat run-up (a bike thrown about by what came before lands
                // on it and gathers speed for the lip), a kicker to the lip,
                // the gap (no wider than a bike at the design speed clears),
                // and a landing below the lip that starts steep and flattens out.
                builder.Flat(kCourseGapFlatRunUp);
                const float up = random.GridRange(3.0, 5.0);
                const double lipSlope = std::min(slope, std::tan(kProfileGapLipDegrees * std::numbers::pi / 180.0));
                const double lift =
                    std::min({random.Range(0.6, 1.0) * lipSlope * double(up) / 2.0, 2.0, std::max(0.0, headroom)});
                builder.Shape(CourseSegmentKind::kKicker, up, [lift](double u) { return lift * u * u; });
                const double drop = random.Range(0.5, 1.0);
                const double reach = CourseGapReach(2.0 * lift / double(up), drop);
                const float gap = random.GridRange(1.0, std::min(double(profile.maxGap), reach));
                builder.Gap(gap, drop);
                runUpFrom = builder.z + kProfileGapRunUp;
                const double fall = std::min(lift + drop * 0.5, builder.y - lowest);
                const float landing = SnapToGrid(2.0 * std::max(fall, 0.5) / slope);
                builder.Shape(CourseSegmentKind::kRampDown, landing,
                              [fall](double u) { return -std::max(fall, 0.0) * u * (2.0 - u); });
                break;
            }
            }
            if (builder.z + homeRamp(builder.y) > segmentsEnd)
            {
                profile.segments.resize(segments);
                profile.runs.resize(runs);
                profile.runs.back().resize(points);
                profile.obstacles.resize(obstacles);
                profile.pits.resize(pits);
                builder.z = beforeZ;
                builder.y = beforeY;
                runUpFrom = beforeRunUp;
                ++misses;
            }
        }
        // Back to the start's height for the finish.
        const double home = -double(builder.y);
        if (builder.y != 0.0f)
        {
            const float ramp = homeRamp(builder.y);
            builder.Shape(home > 0 ? CourseSegmentKind::kRampUp : CourseSegmentKind::kRampDown, ramp,
                          [home](double u) { return home * u * u * (3.0 - 2.0 * u); });
        }
        builder.Flat(segmentsEnd - builder.z);
    }
    builder.Flat(profile.finishZ + kProfileRunOut - builder.z);

    if (profile.length > kCourseCheckpointLength)
        for (const float third : {1.0f / 3.0f, 2.0f / 3.0f})
        {
            float z = profile.startZ + std::round(profile.length * third / kCourseGridStep) * kCourseGridStep;
            // Gaps lie in course order, each run-up after the last landing,
            // so one pass moves a third off every gap's approach.
            for (size_t i = 2; i < profile.segments.size(); ++i)
            {
                const CourseSegment& gap = profile.segments[i];
                if (gap.kind != CourseSegmentKind::kGap)
                    continue;
                const float runUp = profile.segments[i - 2].start.z;
                if (z > runUp - kCourseCheckpointBeforeRunUp && z < gap.end.z + kCourseCheckpointPastLanding)
                    z = runUp - kCourseCheckpointBeforeRunUp;
            }
            float y = 0.0f;
            profile.HeightAt(z, &y);
            profile.checkpoints.push_back({z, y});
        }
    return profile;
}
