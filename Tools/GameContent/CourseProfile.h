#pragma once
// A level's course as a height profile along +Z (the bike rides in the YZ
// plane): a pure function of the level index, which is its seed. The ground
// starts behind the rig, runs flat through the start line, then a series of
// segments whose kinds and steepness grow with the index, and ends flat at
// the start's height through the finish line and a run-out beyond it.
//
// Every point lies on a grid of kCourseGridStep along Z, so segment ends and
// the seams between ground pieces fall on shared vertices.
#include <string>
#include <vector>

enum class CourseSegmentKind
{
    kFlat,
    kRampUp,
    kRampDown,
    kRollers,
    kKicker,
    kTableTop,
    kStep,
    kGap,
};

const char* CourseSegmentKindName(CourseSegmentKind kind);

struct CoursePoint
{
    float z = 0.0f;
    float y = 0.0f;
};

struct CourseSegment
{
    CourseSegmentKind kind = CourseSegmentKind::kFlat;
    // Where it starts and ends; a gap runs from its take-off to its landing.
    CoursePoint start;
    CoursePoint end;
};

// A log or a crate lying across the course on a flat stretch.
struct CourseObstacle
{
    enum Kind
    {
        kLog,
        kCrate,
    };
    Kind kind = kLog;
    // The centre of its footprint on the ground, and its size (x, y, z).
    float z = 0.0f;
    float groundY = 0.0f;
    float width = 0.0f, height = 0.0f, depth = 0.0f;
};

// A crash zone's box across the course's width: a bike touching it ends its run.
struct CourseZone
{
    float startZ = 0.0f, endZ = 0.0f;
    float bottomY = 0.0f, topY = 0.0f;
};

// The pit under a gap, across the course's width, and its crash zones. A
// wheel whose axle has sunk below an edge it would have to climb, the
// landing's or the lip's, cannot climb it: the zones reach up to the lowest
// point of such a wheel, so a bike that rolled in slowly and stands on it,
// against the landing's wall or hanging from the lip by its belly, ends its
// run. A bike that clears the gap keeps its wheels above both edges.
struct CoursePit
{
    // The gap, from its take-off to its landing, the heights of its two
    // edges, and the top of the pit's floor.
    float startZ = 0.0f, endZ = 0.0f;
    float lipY = 0.0f, landingY = 0.0f;
    float floorY = 0.0f;
    // Along the whole gap, from the floor to a wheel's radius below the landing.
    CourseZone gapZone;
    // Against the take-off's wall, a wheel's width into the gap, from the
    // floor to a wheel's radius below the lip.
    CourseZone lipZone;
};

struct CourseProfile
{
    int index = 0;
    // The difficulty the index asks for.
    float maxSlopeDegrees = 0.0f;
    float maxGap = 0.0f;
    // Where the rig stands, and the start and finish lines (all at height 0);
    // the course length is finishZ - startZ.
    float rigZ = 0.0f;
    float startZ = 0.0f;
    float finishZ = 0.0f;
    float length = 0.0f;
    std::vector<CourseSegment> segments;
    // The ground: continuous runs of points, a gap between each two.
    std::vector<std::vector<CoursePoint>> runs;
    std::vector<CourseObstacle> obstacles;
    // One for each gap, in course order.
    std::vector<CoursePit> pits;
    // The ground under each checkpoint, in course order (its trigger stands
    // above it).
    std::vector<CoursePoint> checkpoints;

    // The ground's height at z by straight lines between the points; false
    // over a gap or beyond the ends.
    bool HeightAt(float z, float* y) const;
};

constexpr int kCourseLevelCount = 32;
// Every gap starts with flat ground this long, then its kicker.
constexpr float kCourseGapFlatRunUp = 30.0f;
constexpr float kCourseGridStep = 0.5f;
// A pit's floor lies this far below its gap's landing.
constexpr float kCoursePitDepth = 4.0f;
// The first level's gentle rollers stay within this band.
constexpr float kCourseFirstLevelHeightBand = 0.5f;
// Courses longer than this get a checkpoint at each third. A restored
// checkpoint gives the bike back the speed it had there, so none stands
// where a slow bike cannot go on: from a gap's run-up over its kicker and
// the gap to a bike's reach past the landing's edge (a bike in the pit, its
// rear wheel at the landing's wall, pokes its front wheel that far; the
// trigger catches any part of the rig). A third there moves back to before
// the run-up, where the whole run-up lies ahead of the restored bike.
constexpr float kCourseCheckpointLength = 250.0f;
constexpr float kCourseCheckpointBeforeRunUp = 0.5f;
constexpr float kCourseCheckpointPastLanding = 3.0f;

// The course of level `index` (0..31); the same index always gives the same course.
CourseProfile MakeCourseProfile(int index);

// The difficulty curve: length from 180 m to 600 m (a full-throttle first
// level takes over the 10 s a run must last to score), steepest
// slope from 10 to 35 degrees, longest gap 0 before index 4 (level 5), then
// growing to 6 m.
float CourseLengthFor(int index);
float CourseMaxSlopeFor(int index);
float CourseMaxGapFor(int index);
// How far a bike leaving a lip of `slope` (rise over run) at full throttle's
// design speed carries before it has fallen `drop` below the lip, less the
// clearance its rear wheel needs: no gap is wider.
double CourseGapReach(double slope, double drop);
