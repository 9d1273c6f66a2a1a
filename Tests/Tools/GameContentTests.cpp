// The content generator's pieces: the literals table and its checks, the
// shelf packer and the atlas it lays out, the synthesised sounds and their
// WAV form, and the translations' characters.
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/GameContent/CourseProfile.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameCourse.h"
#include "Tools/GameContent/GameLayout.h"
#include "Tools/GameContent/GameLiterals.h"
#include "Tools/GameContent/GameSounds.h"
#include "Tools/GameContent/GameTranslations.h"
#include "Tools/GameContent/RigShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A lookup that finds nothing does not fail by itself; it answers an empty value and notes the
// name. Missing() is therefore asked last, when it covers every lookup above it.
TEST(GameLiteralsTest, TheCompiledTableReadsAndAnswersByName)
{
    std::string error;
    const GameLiteralTable* table = GameLiterals(&error);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_EQ(table->Texts("LevelScenes").size(), 32u);
    EXPECT_EQ(table->Int("RiderLayer"), 8);
    EXPECT_EQ(table->Int("BikeLayer"), 9);
    EXPECT_EQ(table->Int("GroundLayer"), 10);
    EXPECT_EQ(table->Text("TranslationsFolder").size(), 11u);
    EXPECT_TRUE(table->Missing().empty());
}

TEST(GameLiteralsTest, RefusesFaultyRowsNamingTheLine)
{
    struct GameLiteralCase
    {
        const char* text;
        const char* fault;
    };
    const GameLiteralCase cases[] = {
        {"# a comment\nMenu text 4 Men\n", "line 2: Menu is 3 characters long, not 4"},
        {"Menu text 4 \"Men\"\n", "a text holds no quote"},
        {"Menu text 4 Me\\n\n", "a text holds no quote, backslash"},
        {"Layer int - eight\n", "\"eight\" is no int"},
        {"Depth float - 1.5x\n", "\"1.5x\" is no float"},
        {"Layer int 2 10\n", "only texts have one"},
        {"Menu words 4 Menu\n", "not a row of name, kind, length and value"},
        {"Menu text 4\n", "not a row of name, kind, length and value"},
        {"9Menu text 4 Menu\n", "not a row"},
        {"Menu text 4 Menu\nMenu text 4 Main\n", "line 2: Menu is given twice"},
        {"Menu text -4 Menu\n", "a length is a count"},
    };
    for (const GameLiteralCase& item : cases)
    {
        // A new table for each case, so that a name read in one of them cannot count as given
        // twice in the next.
        GameLiteralTable table;
        std::string error;
        EXPECT_FALSE(table.Parse(item.text, &error)) << item.text;
        EXPECT_NE(error.find(item.fault), std::string::npos) << item.text << " gave: " << error;
    }
}

TEST(GameLiteralsTest, ArraysKeepTableOrderAndMissingNamesAreRemembered)
{
    GameLiteralTable table;
    std::string error;
    // Brackets after a name add the row's value to a list, which is then asked for without the
    // brackets. A "-" in place of the length leaves the text uncounted, and the value runs to the
    // end of the line, so "c d" keeps its space.
    ASSERT_TRUE(table.Parse("Names[] text 2 ab\nNames[] text - c d\nCount int - 3\n", &error)) << error;
    EXPECT_EQ(table.Texts("Names"), (std::vector<std::string>{"ab", "c d"}));
    EXPECT_EQ(table.Int("Count"), 3);
    EXPECT_TRUE(table.Missing().empty());
    // Asked as another kind, or not there at all.
    EXPECT_EQ(table.Text("Count"), "");
    EXPECT_EQ(table.Int("Absent"), 0);
    EXPECT_TRUE(table.Texts("Others").empty());
    // The names come in the order they were asked for, each with the kind that was wanted. Count
    // is in the table as an int, but asking for its text is still a miss and is noted as "Count
    // (text)".
    EXPECT_EQ(table.Missing(), (std::vector<std::string>{"Count (text)", "Absent (int)", "Others[]"}));
}

// Two rectangles at least `gutter` apart on one axis.
bool AtlasRectsApart(const AtlasRect& a, const AtlasRect& b, int32_t gutter)
{
    // One axis is enough, since rectangles in different rows may share columns. With a gutter of
    // 2, a rectangle at x 2 that is 8 wide ends at 10, so its neighbour may start at 12 but not at
    // 11.
    return a.x + a.width + gutter <= b.x || b.x + b.width + gutter <= a.x || a.y + a.height + gutter <= b.y ||
           b.y + b.height + gutter <= a.y;
}

TEST(GameLayoutTest, EntriesReadBackExactlyAndMalformedLinesAreRefused)
{
    // Values such as 1/3 have no short decimal form, and the checks below compare with EXPECT_EQ,
    // not with a tolerance. The text must therefore carry enough digits for each float to come
    // back exactly as it was written.
    GameLayoutFile written;
    written.AddCourse(0, "level-01", 123.456789f);
    written.AddCourse(31, "level-32", 1.0f / 3.0f);
    written.AddRect("hud.accelerate", 400.5f, 250.25f, 48.0f, 48.0f);
    written.AddProfileRun(3, {{-15.0f, 0.0f}, {-14.5f, 0.1f}, {-14.0f, -1.0f / 3.0f}});
    // A second run for the same course stays an entry of its own. Both keep index 3 and the order
    // they were written in, so the break in the ground between z -14 and z 20 survives the round
    // trip.
    written.AddProfileRun(3, {{20.0f, -2.5f}});
    written.AddObstacle(3, 10.25f, 10.75f);
    written.AddCheckpoint(3, 92.5f, -1.0f / 3.0f);
    GameLayoutFile read;
    std::string error;
    ASSERT_TRUE(read.Parse(written.Text(), &error)) << error;
    ASSERT_EQ(read.Courses().size(), 2u);
    EXPECT_EQ(read.Courses()[0].scene, "level-01");
    EXPECT_EQ(read.Courses()[0].length, 123.456789f);
    EXPECT_EQ(read.Courses()[1].index, 31);
    EXPECT_EQ(read.Courses()[1].length, 1.0f / 3.0f);
    const GameLayoutFile::Rect* rect = read.FindRect("hud.accelerate");
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->x, 400.5f);
    EXPECT_EQ(rect->height, 48.0f);
    EXPECT_EQ(read.FindRect("hud.brake"), nullptr);
    ASSERT_EQ(read.ProfileRuns().size(), 2u);
    EXPECT_EQ(read.ProfileRuns()[0].index, 3);
    ASSERT_EQ(read.ProfileRuns()[0].points.size(), 3u);
    EXPECT_EQ(read.ProfileRuns()[0].points[2].second, -1.0f / 3.0f);
    EXPECT_EQ(read.ProfileRuns()[1].points[0].first, 20.0f);
    ASSERT_EQ(read.Obstacles().size(), 1u);
    EXPECT_EQ(read.Obstacles()[0].zMax, 10.75f);
    ASSERT_EQ(read.Checkpoints().size(), 1u);
    EXPECT_EQ(read.Checkpoints()[0].index, 3);
    EXPECT_EQ(read.Checkpoints()[0].z, 92.5f);
    EXPECT_EQ(read.Checkpoints()[0].y, -1.0f / 3.0f);
    // Writing out what was read must give the same text again, so an entry that the checks above
    // do not look at closely cannot be dropped, rounded or moved either.
    EXPECT_EQ(read.Text(), written.Text());

    // The faults are too few or too many fields, a negative size, an unknown kind, an index that
    // is no number, points that are not two numbers around a colon, and an obstacle that ends
    // before it starts. The comment line put in front of each makes the faulty line the second, so
    // the error has to count comments as well.
    for (const char* bad :
         {"course 1 level-01\n", "rect a 1 2 3\n", "rect a 1 2 3 4 5\n", "rect a 1 2 -3 4\n", "sprite a 1 2 3 4\n",
          "course x level-01 3\n", "profile 3\n", "profile 3 1:2 3\n", "profile 3 1:2x\n", "profile 3 :2\n",
          "obstacle 3 2 1\n", "obstacle 3 1\n", "checkpoint 3 1\n", "checkpoint 3 1 2 3\n"})
    {
        GameLayoutFile layout;
        EXPECT_FALSE(layout.Parse(std::string("# ok\n") + bad, &error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// One table over every level: the difficulty curve across them, and each
// course's own guarantees.
TEST(CourseProfileTest, EveryLevelKeepsItsGuarantees)
{
    // These outlive the loop because their checks need more than one level: a kind of segment may
    // be absent from a single course but must turn up somewhere, and the density of the last level
    // is compared with that of the first.
    std::set<CourseSegmentKind> kindsSeen;
    double firstDensity = 0.0, lastDensity = 0.0;
    for (int index = 0; index < kCourseLevelCount; ++index)
    {
        SCOPED_TRACE("level index " + std::to_string(index));
        const CourseProfile course = MakeCourseProfile(index);
        EXPECT_EQ(course.index, index);
        if (index > 0)
        {
            // Each level is held against the curve's value for the one before it. Length and slope
            // must rise strictly, while the longest gap may stay the same: it is 0 on the first
            // four levels and moves in grid steps after that, so neighbours can share a value.
            EXPECT_GT(course.length, CourseLengthFor(index - 1)) << "lengths rise";
            EXPECT_GT(course.maxSlopeDegrees, CourseMaxSlopeFor(index - 1));
            EXPECT_GE(course.maxGap, CourseMaxGapFor(index - 1));
        }
        EXPECT_EQ(course.finishZ - course.startZ, course.length);
        EXPECT_GT(course.startZ - course.rigZ, 2.0f) << "the start line a few metres ahead of the rig";

        // Continuous: each segment starts where the last ended, the ground
        // runs on the grid between them, and a gap joins two runs.
        ASSERT_FALSE(course.segments.empty());
        ASSERT_FALSE(course.runs.empty());
        EXPECT_EQ(course.segments.front().start.z, course.runs.front().front().z);
        // The index of the ground run that the walk has reached. Segments include the gaps and
        // runs do not, so each gap moves this on by one. A course with 3 gaps has to end on run 3
        // of 4, which is what the check after the loop asks.
        size_t run = 0;
        int gaps = 0, features = 0;
        for (size_t i = 0; i < course.segments.size(); ++i)
        {
            const CourseSegment& segment = course.segments[i];
            kindsSeen.insert(segment.kind);
            SCOPED_TRACE(std::string("segment ") + std::to_string(i) + " (" + CourseSegmentKindName(segment.kind) +
                         ")");
            if (i > 0)
            {
                // Compared exactly, as the end of one segment has to be the very point where the
                // next begins; a difference of any size would be a step in the ground.
                EXPECT_EQ(segment.start.z, course.segments[i - 1].end.z);
                EXPECT_EQ(segment.start.y, course.segments[i - 1].end.y);
            }
            // Only segments wholly between the start line and the finish line count, and flat ones
            // do not. A kicker and the gap behind it therefore count as two features.
            if (segment.start.z > course.startZ && segment.end.z < course.finishZ &&
                segment.kind != CourseSegmentKind::kFlat)
                ++features;
            if (segment.kind != CourseSegmentKind::kGap)
                continue;
            ++gaps;
            const float length = segment.end.z - segment.start.z;
            EXPECT_GE(index, 4) << "gaps only from level 5 on";
            EXPECT_GT(length, 0.0f);
            EXPECT_LE(length, course.maxGap);
            EXPECT_LT(segment.end.y, segment.start.y) << "the landing lies below the take-off";
            // An ASSERT and not an EXPECT, because the lines below index the run after this one
            // and would read past the end of the vector.
            ASSERT_LT(run + 1, course.runs.size());
            EXPECT_EQ(course.runs[run].back().z, segment.start.z);
            EXPECT_EQ(course.runs[run].back().y, segment.start.y);
            EXPECT_EQ(course.runs[run + 1].front().z, segment.end.z);
            EXPECT_EQ(course.runs[run + 1].front().y, segment.end.y);
            float below = 0.0f;
            // Asked in the middle of the gap, since its two ends are the last point of one run and
            // the first point of the next and do have ground.
            EXPECT_FALSE(course.HeightAt((segment.start.z + segment.end.z) * 0.5f, &below)) << "no ground over a gap";
            // Flat ground, then the kicker, then the gap: no wider than a
            // bike at full throttle clears off that lip.
            ASSERT_GE(i, 2u);
            const CourseSegment& kicker = course.segments[i - 1];
            const CourseSegment& runUp = course.segments[i - 2];
            EXPECT_EQ(CourseSegmentKind::kKicker, kicker.kind);
            EXPECT_EQ(CourseSegmentKind::kFlat, runUp.kind);
            ++run;
        }
        EXPECT_EQ(run + 1, course.runs.size());
        EXPECT_EQ(course.segments.back().end.z, course.runs.back().back().z);

        // No slope beyond the level's limit; the grid's steps everywhere.
        const double limit = std::tan(course.maxSlopeDegrees * 3.14159265358979 / 180.0);
        // Both begin at 0, the height of the ground under the rig, so the band measured for the
        // first level always includes that height, even if all the rest of the course lay above it
        // or below it.
        float lowest = 0.0f, highest = 0.0f;
        for (const std::vector<CoursePoint>& points : course.runs)
            for (size_t i = 0; i < points.size(); ++i)
            {
                lowest = std::min(lowest, points[i].y);
                highest = std::max(highest, points[i].y);
                if (i == 0)
                    continue;
                // The spacing must be exact before the next check divides by it: rise over one
                // grid step is the slope, and it is held against the tangent of the level's limit.
                // At 10 degrees that is about 0.176 m of height for each metre of length.
                ASSERT_EQ(points[i].z - points[i - 1].z, kCourseGridStep) << "at z " << points[i].z;
                EXPECT_LE(std::fabs(double(points[i].y) - double(points[i - 1].y)) / kCourseGridStep, limit)
                    << "at z " << points[i].z;
            }

        // The rig, the start and the finish stand on flat ground at height 0.
        for (const float z : {course.rigZ - 2.0f, course.rigZ, course.startZ, course.finishZ, course.finishZ + 15.0f})
        {
            // Starts at 1 so that a HeightAt that answers true without writing the height fails
            // the check for 0 below.
            float height = 1.0f;
            EXPECT_TRUE(course.HeightAt(z, &height)) << "ground at z " << z;
            EXPECT_EQ(height, 0.0f) << "at z " << z;
        }
        for (const CourseObstacle& obstacle : course.obstacles)
        {
            // Both start at 1 for the same reason as the height above. The depth is taken to
            // either side of the obstacle's z, so the ground is checked at its front edge and at
            // its back edge, and both must be at the height the obstacle was given.
            float front = 1.0f, back = 1.0f;
            EXPECT_TRUE(course.HeightAt(obstacle.z - obstacle.depth, &front) &&
                        course.HeightAt(obstacle.z + obstacle.depth, &back));
            EXPECT_EQ(front, obstacle.groundY);
            EXPECT_EQ(back, obstacle.groundY) << "an obstacle lies on flat ground";
            EXPECT_GT(obstacle.z, course.startZ);
            EXPECT_LT(obstacle.z, course.finishZ);
        }

        if (index == 0)
        {
            EXPECT_EQ(gaps, 0);
            EXPECT_LE(highest - lowest, kCourseFirstLevelHeightBand) << "the first level is nearly flat";
            EXPECT_GE(features, 2) << "with a few rollers";
            EXPECT_TRUE(course.obstacles.empty());
            // Features per 100 m, so that courses of different lengths can be compared. Two
            // features on the first level's 180 m give 1.1; the last level would then need more
            // than 2.2, which is at least 14 features on its 600 m.
            firstDensity = 100.0 * features / course.length;
        }
        if (index == kCourseLevelCount - 1)
            lastDensity = 100.0 * features / course.length;

        // The same index gives the same course.
        const CourseProfile again = MakeCourseProfile(index);
        ASSERT_EQ(again.runs.size(), course.runs.size());
        for (size_t i = 0; i < course.runs.size(); ++i)
        {
            ASSERT_EQ(again.runs[i].size(), course.runs[i].size());
            // Compares the bytes of the points, which is stricter than comparing numbers: 0 and -0
            // are equal as floats but would differ here. The sizes are asserted first, so memcmp
            // stays within both vectors.
            EXPECT_EQ(
                std::memcmp(again.runs[i].data(), course.runs[i].data(), course.runs[i].size() * sizeof(CoursePoint)),
                0);
        }
        EXPECT_EQ(again.segments.size(), course.segments.size());
        EXPECT_EQ(again.obstacles.size(), course.obstacles.size());
    }
    EXPECT_EQ(CourseLengthFor(0), 180.0f);
    EXPECT_EQ(CourseLengthFor(kCourseLevelCount - 1), 600.0f);
    EXPECT_FLOAT_EQ(CourseMaxSlopeFor(0), 10.0f);
    EXPECT_FLOAT_EQ(CourseMaxSlopeFor(kCourseLevelCount - 1), 35.0f);
    EXPECT_EQ(CourseMaxGapFor(3), 0.0f);
    EXPECT_GT(CourseMaxGapFor(4), 0.0f);
    EXPECT_EQ(CourseMaxGapFor(kCourseLevelCount - 1), 6.0f);
    EXPECT_GT(lastDensity, 2.0 * firstDensity) << "more segments per 100 m";
    for (const CourseSegmentKind kind :
         {CourseSegmentKind::kFlat, CourseSegmentKind::kRampUp, CourseSegmentKind::kRampDown,
          CourseSegmentKind::kRollers, CourseSegmentKind::kKicker, CourseSegmentKind::kTableTop,
          CourseSegmentKind::kStep, CourseSegmentKind::kGap})
        EXPECT_TRUE(kindsSeen.count(kind)) << CourseSegmentKindName(kind) << " appears somewhere";
}

// The rules the generator states (CourseProfile.h, README, Architecture),
// each computed here from the rule's own numbers and the course's points,
// never by the generator's own functions. A check answers its first breach,
// or nothing.
constexpr double kRuleWheelRadius = 0.35, kRuleWheelBase = 0.7;
// The rig from its rear wheel's back to its front wheel's front.
constexpr double kRuleRigLength = 2.0 * (kRuleWheelBase + kRuleWheelRadius);
constexpr double kRuleCheckpointCourse = 250.0, kRuleCheckpointDepth = 0.5;
constexpr double kRuleDesignSpeed = 8.0, kRuleGravity = 9.81, kRuleGapClearance = 1.0;
constexpr double kRuleLipDegrees = 25.0;
constexpr double kRuleFlatRunUp = 30.0, kRuleGroundBeforeRunUp = 25.0;
constexpr double kRulePitDepth = 4.0;

std::string RuleAt(const char* what, double z)
{
    return std::string(what) + " at z " + std::to_string(z);
}

// The points of the course's ground from `from` to `to` (both on the grid).
std::vector<CoursePoint> RulePoints(const CourseProfile& course, float from, float to)
{
    // Both ends are included, so asking with `from` equal to `to` gives the single point at that
    // z. The answer is empty if the z lies over a gap or off the grid. The checks for checkpoints
    // rely on this.
    std::vector<CoursePoint> points;
    for (const std::vector<CoursePoint>& run : course.runs)
        for (const CoursePoint& point : run)
            if (point.z >= from && point.z <= to)
                points.push_back(point);
    return points;
}

using CourseRuleCheck = std::function<std::string(const CourseProfile&)>;
// `rule` is the sentence printed when the check fails. `check` answers an empty string if the
// course keeps the rule, and otherwise says what broke it and where.
struct CourseRule
{
    const char* rule;
    CourseRuleCheck check;
};

// Every gap: its kicker, the gap and where the last landing (or the first
// segment after the lead-in) was.
void ForEachGap(const CourseProfile& course, const std::function<void(size_t, float)>& visit)
{
    // The index handed to `visit` is the gap's own; callers find its kicker at i - 1 and the
    // run-up at i - 2, which is why the walk starts at segment 2. The landing is updated after the
    // visit, so a gap is told where the one before it ended and not where it ends itself. The
    // first gap gets the end of the first segment.
    float lastLanding = course.segments.front().end.z;
    for (size_t i = 2; i < course.segments.size(); ++i)
        if (course.segments[i].kind == CourseSegmentKind::kGap)
        {
            visit(i, lastLanding);
            lastLanding = course.segments[i].end.z;
        }
}

const CourseRule kCourseRules[] = {
    {"every gap lies within what a bike at the design speed clears off its lip, less the clearance",
     [](const CourseProfile& course) {
         std::string breach;
         ForEachGap(course, [&](size_t i, float) {
             const CourseSegment& gap = course.segments[i];
             const CourseSegment& kicker = course.segments[i - 1];
             // ForEachGap cannot be stopped from inside, so once a breach is known the remaining
             // gaps are skipped here and the message is kept. Without a kicker the sums below
             // would have no lip to start from.
             if (!breach.empty() || kicker.kind != CourseSegmentKind::kKicker)
             {
                 breach = breach.empty() ? RuleAt("a gap without its kicker", gap.start.z) : breach;
                 return;
             }
             // The kicker climbs as the square of the distance (checked at
             // every point), so its lip is twice as steep as its mean.
             const double run = double(kicker.end.z) - kicker.start.z, lift = double(kicker.end.y) - kicker.start.y;
             for (const CoursePoint& point : RulePoints(course, kicker.start.z, kicker.end.z))
             {
                 // The share of the kicker covered so far, from 0 at its foot to 1 at the lip.
                 // Halfway along, the height must be a quarter of the lift. The tolerance of 1e-4
                 // allows for heights stored as floats.
                 const double u = (double(point.z) - kicker.start.z) / run;
                 if (std::fabs(double(point.y) - (kicker.start.y + lift * u * u)) > 1e-4)
                     breach = RuleAt("a kicker off its parabola", point.z);
             }
             // The slope of lift * u * u at u = 1 is 2 * lift / run. A kicker 4 m long and 0.8 m
             // high has a mean slope of 0.2 but leaves its lip at 0.4, which is 21.8 degrees and
             // within the limit of 25.
             const double angle = std::atan(2.0 * lift / run);
             if (angle > kRuleLipDegrees * std::numbers::pi / 180.0 + 1e-9)
                 breach = RuleAt("a lip steeper than 25 degrees", gap.start.z);
             const double drop = double(gap.start.y) - gap.end.y;
             const double along = kRuleDesignSpeed * std::cos(angle), up = kRuleDesignSpeed * std::sin(angle);
             // The time until a body thrown upwards at `up` has fallen to `drop` below its start:
             // the later root of the equation of free fall. For a lip of 25 degrees at 8 m/s,
             // `along` is 7.25 and `up` is 3.38. With no drop the flight lasts 0.69 s and covers
             // 5.0 m, so the reach less the clearance is 4.0 m. With a drop of 1 m it is about 5.6
             // m.
             const double flight = (up + std::sqrt(up * up + 2.0 * kRuleGravity * drop)) / kRuleGravity;
             const double reach = along * flight - kRuleGapClearance;
             if (double(gap.end.z) - gap.start.z > reach + 1e-4)
                 breach = RuleAt(("a gap " + std::to_string(gap.end.z - gap.start.z) + " m wide, over its reach of " +
                                  std::to_string(reach) + " m")
                                     .c_str(),
                                 gap.start.z);
         });
         return breach;
     }},
    {"no gap is wider than the difficulty curve's longest: none before level 5, then 1.5 m to 6 m in grid steps",
     [](const CourseProfile& course) {
         // Grows in a straight line from 1.5 m at index 4 to 6 m at index 31 and is then cut down
         // to a multiple of 0.5. Index 5 gives 1.67, so its longest gap is still 1.5 m; index 7 is
         // the first to give 2 m. The 1e-9 keeps a value that should be a whole number of steps
         // from being cut to the step below by rounding.
         const double longest =
             course.index < 4 ? 0.0 : std::floor((1.5 + 4.5 * (course.index - 4) / 27.0) / 0.5 + 1e-9) * 0.5;
         std::string breach;
         ForEachGap(course, [&](size_t i, float) {
             const CourseSegment& gap = course.segments[i];
             if (double(gap.end.z) - gap.start.z > longest)
                 breach = RuleAt("a gap wider than the level's longest", gap.start.z);
         });
         return breach;
     }},
    {"every kicker of a gap has 30 m of flat run-up, which starts 25 m or more after the last landing or the first "
     "segment",
     [](const CourseProfile& course) {
         std::string breach;
         ForEachGap(course, [&](size_t i, float lastLanding) {
             const CourseSegment& runUp = course.segments[i - 2];
             const CourseSegment& kicker = course.segments[i - 1];
             // The run-up must end exactly where the kicker starts, so that no other segment can
             // lie between them, and must be at least 30 m long by itself. A flat stretch in the
             // segment before it does not count towards the 30 m.
             if (runUp.end.z != kicker.start.z || double(runUp.end.z) - runUp.start.z < kRuleFlatRunUp)
                 breach = RuleAt("a kicker without its 30 m before it", kicker.start.z);
             // The ends of a segment do not show a bump in its middle, so every grid point of the
             // run-up is compared with the height at its start, and exactly.
             for (const CoursePoint& point : RulePoints(course, runUp.start.z, runUp.end.z))
                 if (point.y != runUp.start.y)
                     breach = RuleAt("a run-up that is not flat", point.z);
             if (double(runUp.start.z) - lastLanding < kRuleGroundBeforeRunUp)
                 breach = RuleAt("a run-up less than 25 m after the last landing", runUp.start.z);
         });
         return breach;
     }},
    {"every obstacle is lower than half a wheel's radius",
     [](const CourseProfile& course) {
         // Half of 0.35 m is 0.175 m, and a height of just that is already too much. The negated
         // less-than also refuses a height that is not a number, which a plain greater-or-equal
         // would let pass.
         for (const CourseObstacle& obstacle : course.obstacles)
             if (!(double(obstacle.height) < kRuleWheelRadius * 0.5))
                 return RuleAt(obstacle.kind == CourseObstacle::kCrate ? "a crate too high" : "a log too high",
                               obstacle.z);
         return std::string();
     }},
    {"every gap's pit has its floor 4 m below the landing and crash zones reaching up to the lowest point of a "
     "wheel whose axle sank below an edge it must climb: over the whole gap below the landing's edge, and a "
     "wheel's width from the take-off's wall below the lip; a bike clearing the gap passes above them",
     [](const CourseProfile& course) {
         std::string breach;
         size_t pits = 0;
         ForEachGap(course, [&](size_t i, float) {
             const CourseSegment& gap = course.segments[i];
             if (pits >= course.pits.size())
             {
                 breach = RuleAt("a gap without a pit", gap.start.z);
                 return;
             }
             // Pits are matched to gaps by order alone: the first gap takes the first pit, and so
             // on. The count goes on through every visit, so comparing it with the number of pits
             // at the end finds one that belongs to no gap.
             const CoursePit& pit = course.pits[pits++];
             // The floor is measured from the landing and not from the lip. With the landing at -1
             // m it lies at -5 m, however high the take-off is.
             const double lip = gap.start.y, landing = gap.end.y, floor = landing - kRulePitDepth;
             // A zone passes if it spans the stretch, reaches down to the floor and has its top no
             // more than a wheel's radius below the edge, but not above the edge. For an edge at
             // -1 m the top may lie between -1.35 and -1. Any lower and a wheel could sink without
             // touching it; any higher and it would stand in the way of a bike that lands
             // properly.
             const auto covers = [floor](const CourseZone& zone, double from, double to, double edge) {
                 return zone.startZ <= from + 1e-4 && zone.endZ >= to - 1e-4 && zone.bottomY <= floor + 1e-4 &&
                        zone.topY >= edge - kRuleWheelRadius - 1e-4 && zone.topY <= edge;
             };
             if (pit.startZ != gap.start.z || pit.endZ != gap.end.z || pit.lipY != gap.start.y ||
                 pit.landingY != gap.end.y)
                 breach = RuleAt("a pit away from its gap", gap.start.z);
             else if (std::fabs(pit.floorY - floor) > 1e-4)
                 breach = RuleAt("a pit's floor not 4 m below the landing", gap.start.z);
             else if (!covers(pit.gapZone, gap.start.z, gap.end.z, landing))
                 breach = RuleAt("a crash zone short of the gap below the landing's edge", gap.start.z);
             else if (!covers(pit.lipZone, gap.start.z,
                              std::min(double(gap.end.z), gap.start.z + 2.0 * kRuleWheelRadius), lip))
                 breach = RuleAt("a crash zone short of the take-off's wall below the lip", gap.start.z);
             else if (pit.lipZone.endZ > gap.start.z + 2.0 * kRuleWheelRadius + 1e-4)
                 breach = RuleAt("a crash zone below the lip further from its wall than a wheel", gap.start.z);
         });
         // Reported only if nothing else was, because a gap without a pit gives the more useful
         // message.
         if (breach.empty() && pits != course.pits.size())
             breach = "a pit without a gap";
         return breach;
     }},
    {"a course longer than 250 m has a checkpoint at each third, or moved back from it by less than a gap's "
     "approach (its run-up, a kicker, the widest gap and a rig's length), on the course's ground between the lines",
     [](const CourseProfile& course) {
         // A course of exactly 250 m has no checkpoint yet. Longer ones must have both; a single
         // one is a breach too.
         const size_t wanted = course.length > kRuleCheckpointCourse ? 2 : 0;
         if (course.checkpoints.size() != wanted)
             return std::to_string(course.checkpoints.size()) + " checkpoints";
         // The farthest a checkpoint may have been moved back: 30 m of run-up, 5 m for a kicker, 6
         // m for the widest gap and the rig's 2.1 m, together 43.1 m.
         const double approach = kRuleFlatRunUp + 5.0 + 6.0 + kRuleRigLength;
         for (size_t k = 0; k < wanted; ++k)
         {
             const CoursePoint& checkpoint = course.checkpoints[k];
             const double third = course.startZ + course.length * double(k + 1) / 3.0;
             // Moving forward is allowed only by 0.25 m, half of a 0.5 m grid step, which leaves
             // room for rounding to the grid. On a course of 300 m the first third lies 100 m
             // after the start line, so its checkpoint belongs between 56.9 m and 100.25 m.
             if (checkpoint.z > third + 0.25 || checkpoint.z < third - approach)
                 return RuleAt("a checkpoint away from its third", checkpoint.z);
             // Exactly one ground point may share the checkpoint's z. None would mean that it
             // hangs over a gap or lies off the grid.
             const std::vector<CoursePoint> ground = RulePoints(course, checkpoint.z, checkpoint.z);
             if (ground.size() != 1 || ground.front().y != checkpoint.y)
                 return RuleAt("a checkpoint off the ground", checkpoint.z);
             if (checkpoint.z <= course.startZ || checkpoint.z >= course.finishZ)
                 return RuleAt("a checkpoint outside the lines", checkpoint.z);
         }
         return std::string();
     }},
    {"no checkpoint's trigger reaches from a gap's run-up to a rig's length past its landing's edge: a bike "
     "restored there, however slowly it went, has the whole run-up ahead of it or the pit behind it",
     [](const CourseProfile& course) {
         std::string breach;
         for (const CoursePoint& checkpoint : course.checkpoints)
             ForEachGap(course, [&](size_t i, float) {
                 const double runUp = course.segments[i - 2].start.z, landing = course.segments[i].end.z;
                 // Two stretches overlap if each begins before the other ends. The trigger reaches
                 // 0.25 m to either side of its checkpoint. For a run-up from z 100 and a landing
                 // at z 140, a checkpoint is refused between 99.75 and 142.35, and one exactly on
                 // either of those limits is allowed.
                 if (checkpoint.z + kRuleCheckpointDepth * 0.5 > runUp &&
                     checkpoint.z - kRuleCheckpointDepth * 0.5 < landing + kRuleRigLength)
                     breach = RuleAt(("a checkpoint in the approach of the gap at " + std::to_string(runUp) + " to " +
                                      std::to_string(landing))
                                         .c_str(),
                                     checkpoint.z);
             });
         return breach;
     }},
};

TEST(CourseRulesTest, EveryLevelKeepsTheGeneratorsStatedRules)
{
    // The rig's wheel and the checkpoints' trigger are the ones the rules speak of.
    EXPECT_EQ(kRigWheelRadius, float(kRuleWheelRadius));
    // The rules hold their numbers as doubles and the rig as floats. 0.7 is not the same value in
    // both, so the rule's number is narrowed before the comparison.
    EXPECT_EQ(kRigWheelBase, float(kRuleWheelBase));
    EXPECT_EQ(CourseLayout().triggerSize.z, float(kRuleCheckpointDepth));
    // Counted over all the levels, because most of the rules pass at once on a course without
    // gaps, obstacles or checkpoints. The minimums at the end make sure that they were put to
    // work.
    int gaps = 0, crates = 0, checkpoints = 0;
    for (int index = 0; index < kCourseLevelCount; ++index)
    {
        const CourseProfile course = MakeCourseProfile(index);
        ASSERT_FALSE(course.segments.empty());
        ForEachGap(course, [&gaps](size_t, float) { ++gaps; });
        checkpoints += int(course.checkpoints.size());
        for (const CourseObstacle& obstacle : course.obstacles)
            crates += obstacle.kind == CourseObstacle::kCrate ? 1 : 0;
        // A rule that holds answers an empty string, so a failure prints the breach itself beside
        // the text of the rule. Levels are numbered from 1 in the message and from 0 in the code.
        for (const CourseRule& rule : kCourseRules)
            EXPECT_EQ(rule.check(course), "") << "level " << index + 1 << ": " << rule.rule;
    }
    // The rules had something to hold.
    EXPECT_GT(gaps, 40);
    EXPECT_GT(crates, 10);
    EXPECT_GT(checkpoints, 40);
}

// The rider's limbs as RigShape.h lays them out: each starts at its own
// side's joint (a hip on the lean hinge's axis, or a shoulder), its parts
// meet at the elbow, it ends at its own side's grip or peg, and each left
// limb mirrors the right one across the bike's plane.
TEST(RigShapeTest, LimbsStartAtTheirOwnSidesJointsAndMirrorEachOther)
{
    // The torso is given by its centre, so half its length down from there is its lower end, where
    // the rider leans. The hips must lie at this height and this z and may differ from it only in
    // x.
    const Vector3f hinge = kRiderTorso - Vector3f(0.0f, kRiderTorsoLength * 0.5f, 0.0f);
    // Exact on purpose: the left side has to be the right side with the sign of x changed, not a
    // second set of numbers that comes close.
    const auto mirrored = [](const Vector3f& a, const Vector3f& b) { return a.x == -b.x && a.y == b.y && a.z == b.z; };
    const auto text = [](const Vector3f& v) {
        return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
    };
    int pairs = 0;
    for (const RiderLimbChain& chain : kRiderLimbs)
    {
        const std::string name = chain.upper.name;
        SCOPED_TRACE(name);
        const bool right = name.rfind("Right ", 0) == 0;
        ASSERT_TRUE(right || name.rfind("Left ", 0) == 0) << "a limb names its side";
        // Its own side's joint, grip and peg.
        const Vector3f start =
            chain.hip ? (right ? kRiderRightHip : kRiderLeftHip) : (right ? kRiderRightShoulder : kRiderLeftShoulder);
        EXPECT_TRUE(chain.upper.from == start) << "starts at " << text(chain.upper.from) << ", not " << text(start);
        // A limb may consist of one part only, and then `lower` has no name. Whichever part comes
        // last is the one that must reach the grip or the peg.
        const RiderLimb& end = chain.lower.name ? chain.lower : chain.upper;
        const Vector3f reach =
            chain.hip ? (right ? kRiderRightPeg : kRiderLeftPeg) : (right ? kRiderRightGrip : kRiderLeftGrip);
        EXPECT_TRUE(end.to == reach) << "ends at " << text(end.to) << ", not " << text(reach);
        if (chain.lower.name)
        {
            EXPECT_TRUE(chain.lower.from == chain.upper.to) << "the two parts meet at the elbow";
            EXPECT_EQ(std::string(chain.lower.name).rfind(right ? "Right " : "Left ", 0), 0u);
        }
        if (chain.hip)
        {
            EXPECT_TRUE(std::fabs(chain.upper.from.y - hinge.y) < 1e-5f && chain.upper.from.z == hinge.z)
                << "a hip on the lean hinge's axis";
        }
        for (const RiderLimb* part : {&chain.upper, &chain.lower})
        {
            // An unnamed part is an absent one, and its points mean nothing.
            if (!part->name)
                continue;
            for (const Vector3f& point : {part->from, part->to})
                EXPECT_TRUE(right ? point.x > 0.0f : point.x < 0.0f) << text(point) << " on the other side";
        }
        // Pairs are looked up from the right side only, so each is compared and counted once.
        if (!right)
            continue;
        // The left limb of the same name mirrors it.
        const std::string left = "Left " + name.substr(6);
        const auto other = std::find_if(std::begin(kRiderLimbs), std::end(kRiderLimbs),
                                        [&left](const RiderLimbChain& c) { return left == c.upper.name; });
        ASSERT_NE(other, std::end(kRiderLimbs)) << "no " << left;
        ++pairs;
        EXPECT_EQ(other->hip, chain.hip);
        EXPECT_EQ(other->lower.name == nullptr, chain.lower.name == nullptr);
        for (const auto& [mine, its] : {std::pair{&chain.upper, &other->upper}, std::pair{&chain.lower, &other->lower}})
        {
            if (!mine->name)
                continue;
            EXPECT_TRUE(mirrored(mine->from, its->from) && mirrored(mine->to, its->to))
                << mine->name << " " << text(mine->from) << "-" << text(mine->to) << " and " << its->name << " "
                << text(its->from) << "-" << text(its->to);
            EXPECT_EQ(mine->radius, its->radius);
            EXPECT_EQ(mine->mass, its->mass);
        }
    }
    // Without this count a table that held only left limbs would pass, since the comparison above
    // starts from the right ones.
    EXPECT_EQ(pairs, 2);
    // The named joints mirror each other too, and the wheels stand apart on the ground.
    EXPECT_TRUE(mirrored(kRiderLeftHip, kRiderRightHip) && mirrored(kRiderLeftShoulder, kRiderRightShoulder) &&
                mirrored(kRiderLeftElbow, kRiderRightElbow) && mirrored(kRiderLeftGrip, kRiderRightGrip) &&
                mirrored(kRiderLeftPeg, kRiderRightPeg));
    EXPECT_GT(kRiderRightHip.x, 0.0f);
    EXPECT_GT(kRigWheelBase, kRigWheelRadius);
}

TEST(GameAtlasTest, ShelfPackKeepsGuttersBetweenCellsAndFromTheEdges)
{
    // Widths run from 8 to 97 and heights from 4 to 73 in a scattered but fixed order; rectangle
    // 1, for example, is 45 by 57. The zeros are places that the packer fills in.
    std::vector<AtlasRect> rects;
    for (int i = 0; i < 40; ++i)
        rects.push_back({0, 0, 8 + (i * 37) % 90, 4 + (i * 53) % 70});
    // The packer is given the width and answers the height it needed. That height includes the
    // gutter below the last shelf, as the check against the lower edge shows.
    const int32_t height = ShelfPack(rects, 256, 2);
    ASSERT_GT(height, 0);
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const AtlasRect& a = rects[i];
        EXPECT_TRUE(a.x >= 2 && a.y >= 2 && a.x + a.width + 2 <= 256 && a.y + a.height + 2 <= height) << i;
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_TRUE(AtlasRectsApart(a, rects[j], 2)) << i << " and " << j;
    }
    // A width of 253 with a gutter of 2 on each side needs 257 and can never fit into 256, however
    // tall the atlas grows. The widest rectangle that fits is 252. One that does not fit fails the
    // whole call with -1, although the other would have had room.
    std::vector<AtlasRect> tooWide = {{0, 0, 10, 10}, {0, 0, 253, 4}};
    EXPECT_EQ(ShelfPack(tooWide, 256, 2), -1);
}

// The room a button caption is checked against ends where the cell's fill
// begins inside its rims, on both sides of its middle row, at any drawn width.
TEST(GameAtlasTest, AButtonsFillInsetIsWhereItsDrawnFillBegins)
{
    const GameAtlas atlas = DrawGameAtlas();
    uint8_t fill[3];
    AtlasButtonFill(0, fill);
    for (const char* prefix : {"button-", "button-small-"})
    {
        SCOPED_TRACE(prefix);
        const auto cell = std::find_if(atlas.cells.begin(), atlas.cells.end(), [prefix](const AtlasCell& c) {
            return c.name == std::string(prefix) + "normal";
        });
        ASSERT_NE(cell, atlas.cells.end());
        const float inset = AtlasButtonFillInset(prefix, float(cell->rect.width));
        // The inset scales with the width the button is drawn at: half the cell's width, half the
        // inset.
        EXPECT_FLOAT_EQ(AtlasButtonFillInset(prefix, 0.5f * float(cell->rect.width)), 0.5f * inset);
        // Takes x within the cell and reads the middle row of the atlas at four bytes a pixel.
        // Each colour channel may be off by up to 3, and alpha is not looked at.
        const auto isFill = [&](int32_t x) {
            const size_t at =
                (size_t(cell->rect.y + cell->rect.height / 2) * size_t(atlas.width) + size_t(cell->rect.x + x)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(atlas.pixels[at + size_t(c)]) - int(fill[c])) > 3)
                    return false;
            return true;
        };
        // The scans come in from both sides and stop at the first pixel of the fill, so they
        // measure the rims as drawn, apart from the function under test. If no pixel had the
        // colour, they would stop at the cell's border and both distances would be the whole
        // width, which fails the check below.
        int32_t left = 0, right = cell->rect.width - 1;
        while (left < cell->rect.width && !isFill(left))
            ++left;
        while (right >= 0 && !isFill(right))
            --right;
        EXPECT_NEAR(float(left), inset, 1.0f);
        EXPECT_NEAR(float(cell->rect.width - 1 - right), inset, 1.0f);
        // Above and below, at the middle column.
        const float insetHeight = AtlasButtonFillInsetHeight(prefix, float(cell->rect.height));
        EXPECT_FLOAT_EQ(AtlasButtonFillInsetHeight(prefix, 0.5f * float(cell->rect.height)), 0.5f * insetHeight);
        EXPECT_FLOAT_EQ(AtlasButtonHeight(prefix, 0.5f * float(cell->rect.width)), 0.5f * float(cell->rect.height));
        // The same test down the middle column, but with 16 allowed on each channel where the row
        // allows 3, so a fill whose shade changes a little between top and bottom still counts as
        // fill.
        const auto isFillAt = [&](int32_t y) {
            const size_t at =
                (size_t(cell->rect.y + y) * size_t(atlas.width) + size_t(cell->rect.x + cell->rect.width / 2)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(atlas.pixels[at + size_t(c)]) - int(fill[c])) > 16)
                    return false;
            return true;
        };
        int32_t top = 0, bottom = cell->rect.height - 1;
        while (top < cell->rect.height && !isFillAt(top))
            ++top;
        while (bottom >= 0 && !isFillAt(bottom))
            --bottom;
        EXPECT_NEAR(float(top), insetHeight, 1.0f);
        EXPECT_NEAR(float(cell->rect.height - 1 - bottom), insetHeight, 1.0f);
    }
    // A cell that is no push button has no fill inset, and -1 says so. A 0 would look like a
    // button without rims.
    EXPECT_EQ(AtlasButtonFillInset("level-button", 64.0f), -1.0f);
    EXPECT_EQ(AtlasButtonFillInsetHeight("level-button", 64.0f), -1.0f);
}

TEST(GameAtlasTest, CellsAreDrawnInsideTheirRectanglesOnly)
{
    const GameAtlas atlas = DrawGameAtlas();
    ASSERT_EQ(atlas.pixels.size(), size_t(atlas.width) * size_t(atlas.height) * 4);
    // One flag for each pixel of the atlas, set for those that belong to some cell. What is left
    // unset afterwards is gutter or unused space.
    std::vector<bool> inside(size_t(atlas.width) * size_t(atlas.height), false);
    std::set<std::string> names;
    for (const AtlasCell& cell : atlas.cells)
    {
        // insert answers whether the name was new. Cells are found by name, so with two of the
        // same name only the first would ever be used.
        EXPECT_TRUE(names.insert(cell.name).second) << cell.name << " twice";
        for (int32_t y = cell.rect.y; y < cell.rect.y + cell.rect.height; ++y)
            for (int32_t x = cell.rect.x; x < cell.rect.x + cell.rect.width; ++x)
                inside[size_t(y) * size_t(atlas.width) + size_t(x)] = true;
    }
    // Gutters and the unused rest stay transparent, so nothing bleeds into a cell.
    size_t drawnOutside = 0;
    for (size_t i = 0; i < inside.size(); ++i)
        if (!inside[i] && atlas.pixels[i * 4 + 3] != 0)
            ++drawnOutside;
    EXPECT_EQ(drawnOutside, 0u);
    // The four button states read apart at their centres.
    for (int state = 0; state < 4; ++state)
    {
        const auto cell = std::find_if(atlas.cells.begin(), atlas.cells.end(), [state](const AtlasCell& c) {
            return c.name == std::string("button-") + kAtlasButtonStates[state];
        });
        ASSERT_NE(cell, atlas.cells.end());
        // The byte offset of the pixel in the middle of the cell: full rows above it times the
        // atlas's width, plus its column, times 4 bytes.
        const size_t centre = (size_t(cell->rect.y + cell->rect.height / 2) * size_t(atlas.width) +
                               size_t(cell->rect.x + cell->rect.width / 2)) *
                              4;
        uint8_t fill[3];
        AtlasButtonFill(state, fill);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(atlas.pixels[centre + size_t(c)], fill[c], 3) << kAtlasButtonStates[state];
        EXPECT_EQ(atlas.pixels[centre + 3], 255);
    }
    // The cell table names every cell with its rectangle.
    const std::string table = AtlasCellTable(atlas);
    const AtlasCell& first = atlas.cells.front();
    EXPECT_NE(table.find(first.name + " " + std::to_string(first.rect.x) + " " + std::to_string(first.rect.y) + " " +
                         std::to_string(first.rect.width) + " " + std::to_string(first.rect.height) + "\n"),
              std::string::npos);
    // One line for each cell and nothing else, so a heading or a blank line in the table would
    // fail here.
    EXPECT_EQ(size_t(std::count(table.begin(), table.end(), '\n')), atlas.cells.size());
}

TEST(GameSoundsTest, TheEngineLoopJoinsWithoutAClick)
{
    // The engine loop has to be the first sound in the list, as it is taken by position and its
    // name is checked only afterwards.
    const std::vector<GameSound> sounds = SynthesiseGameSounds();
    ASSERT_FALSE(sounds.empty());
    const GameSound& engine = sounds.front();
    ASSERT_EQ(engine.name, "EngineLoop");
    // A whole number of periods, so that the wave is at the same point of its cycle when the loop
    // starts again. A part of a period left over at the end would make a jump.
    ASSERT_EQ(engine.samples.size() % size_t(EngineLoopPeriod()), 0u);
    // The size of step that the wave itself contains serves as the measure for the step at the
    // join, so the test needs no fixed limit and still holds if the sound's volume changes. A loop
    // of pure silence would pass it, which the last check rules out.
    int largestStep = 0;
    for (size_t i = 1; i < engine.samples.size(); ++i)
        largestStep = std::max(largestStep, std::abs(engine.samples[i] - engine.samples[i - 1]));
    // From the last sample round to the first is one more step of the wave.
    EXPECT_LE(std::abs(engine.samples.back() - engine.samples.front()), largestStep);
    EXPECT_GT(largestStep, 0);
}

TEST(GameSoundsTest, EverySoundIsTheSameEachTimeAndAudible)
{
    const std::vector<GameSound> first = SynthesiseGameSounds();
    const std::vector<GameSound> second = SynthesiseGameSounds();
    ASSERT_EQ(first.size(), second.size());
    size_t music = 0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].samples, second[i].samples) << first[i].name;
        // The peak by size without regard to sign, since the loudest sample may be a negative one.
        // It must pass 8000, about a quarter of the 16-bit range. The result is dereferenced, so
        // every sound must have samples.
        const auto loudest = std::max_element(first[i].samples.begin(), first[i].samples.end(),
                                              [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
        EXPECT_GT(std::abs(*loudest), 8000) << first[i].name;
        music += first[i].music ? 1 : 0;
    }
    EXPECT_EQ(music, 3u);
}

TEST(GameSoundsTest, WaveFilesHoldMonoSixteenBitSamples)
{
    // Includes both ends of the 16-bit range and -1, values that would come out wrong if the sign
    // or the order of the two bytes were lost.
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768};
    const std::vector<uint8_t> bytes = WaveFileBytes(samples, kGameSoundRate);
    // 44 bytes of header and 5 samples of 2 bytes each.
    ASSERT_EQ(bytes.size(), 44u + 10u);
    // Puts the number together byte by byte with the lowest first, so the test reads the same on
    // any machine, whatever its own byte order.
    const auto u32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    const auto u16 = [&bytes](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The size leaves out the first 8 bytes, the tag and this field itself: 54 - 8 = 46.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1); // PCM
    EXPECT_EQ(u16(22), 1); // mono
    EXPECT_EQ(u32(24), 22050u);
    // Bytes per second: 22050 samples of 2 bytes on one channel.
    EXPECT_EQ(u32(28), 44100u);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32(40), 10u);
    // Samples start at byte 44, so number 3 is at 44 + 3 * 2 = 50 and number 4 at 52.
    EXPECT_EQ(int16_t(u16(50)), 32767);
    EXPECT_EQ(int16_t(u16(52)), -32768);
}

TEST(GameTranslationsTest, CodePointsOfUtf8)
{
    std::vector<uint32_t> codes;
    // The answer is a sorted set: the two spaces and the repeated letters of the text appear once,
    // in rising order. The literal is split after \xbc because the "c" that follows is a
    // hexadecimal digit and would otherwise be read as part of the escape.
    ASSERT_TRUE(CodePointsOf("Zur\xc3\xbc"
                             "ck \xe2\x82\xac a",
                             codes));
    EXPECT_EQ(codes, (std::vector<uint32_t>{' ', 'Z', 'a', 'c', 'k', 'r', 'u', 0xFC, 0x20AC}));
    // Each sequence ends at its boundary: the shortest forms and the last plane are in.
    const std::pair<const char*, uint32_t> edges[] = {{"\x7f", 0x7F},
                                                      {"\xc2\x80", 0x80},
                                                      {"\xdf\xbf", 0x7FF},
                                                      {"\xe0\xa0\x80", 0x800},
                                                      {"\xed\x9f\xbf", 0xD7FF},
                                                      {"\xee\x80\x80", 0xE000},
                                                      {"\xef\xbf\xbf", 0xFFFF},
                                                      {"\xf0\x90\x80\x80", 0x10000},
                                                      {"\xf4\x8f\xbf\xbf", 0x10FFFF}};
    for (const auto& [text, code] : edges)
    {
        std::vector<uint32_t> one;
        EXPECT_TRUE(CodePointsOf(text, one) && one == std::vector<uint32_t>{code}) << std::hex << code;
    }
    // Cut short, a stray continuation, a non-continuation inside; leads from
    // 0xF5 on, even with a full sequence after them; C0 and C1, which only
    // spell ASCII again (C0 AF would be '/'); the overlong forms, surrogates
    // and code points past U+10FFFF of the longer leads.
    const char* const malformed[] = {"\xc3",
                                     "a\x80",
                                     "\xe2\x82",
                                     "\xc3\x28",
                                     "\xe2\x28\xac",
                                     "\xff",
                                     "\xf5\x80\x80",
                                     "a\xf8\x88\x80",
                                     "\xff\xbf\xbf",
                                     "\xf5\x80\x80\x80",
                                     "\xf7\xbf\xbf\xbf",
                                     "\xc0\xaf",
                                     "\xc0\x80",
                                     "\xc1\xbf",
                                     "\xe0\x80\xaf",
                                     "\xe0\x9f\xbf",
                                     "\xed\xa0\x80",
                                     "\xed\xbf\xbf",
                                     "\xf0\x80\x80\xaf",
                                     "\xf0\x8f\xbf\xbf",
                                     "\xf4\x90\x80\x80"};
    // Each of these must fail as a whole, even where good characters come before the fault. What
    // the vector holds after a failure is not looked at.
    for (const char* bad : malformed)
    {
        std::vector<uint32_t> ignored;
        EXPECT_FALSE(CodePointsOf(bad, ignored)) << testing::PrintToString(std::string(bad));
    }
}

TEST(GameTranslationsTest, EnglishAndGermanShareTheirKeysLineByLine)
{
    std::string error;
    const GameLiteralTable* table = GameLiterals(&error);
    ASSERT_NE(table, nullptr) << error;
    const std::vector<GameTranslation> translations = GameTranslations(*table);
    ASSERT_EQ(translations.size(), 2u);
    EXPECT_EQ(translations[0].language, "English");
    EXPECT_EQ(translations[1].language, "German");
    std::vector<std::vector<std::string>> keys(2);
    for (size_t t = 0; t < 2; ++t)
    {
        const std::string& text = translations[t].text;
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        // Walks the text line by line. The check just above that it ends in a line break is what
        // lets find always succeed here, so `end` is never npos and `start` moves on in each
        // round.
        for (size_t start = 0; start < text.size();)
        {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            // The first "=" ends the key, so a text may contain more of them but a key may not.
            // Neither side may be empty.
            const size_t separator = line.find('=');
            ASSERT_TRUE(separator != std::string::npos && separator > 0 && separator + 1 < line.size()) << line;
            keys[t].push_back(line.substr(0, separator));
            if (t == 0)
            {
                // English texts are their own keys. A key shown as it stands, for want of a
                // translation, is therefore still readable English.
                EXPECT_EQ(line.substr(separator + 1), keys[t].back());
            }
            start = end + 1;
        }
    }
    // Compares the order too and not just the set, so line n of one language translates line n of
    // the other.
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_NE(std::find(keys[0].begin(), keys[0].end(), table->Text("LevelWordKey")), keys[0].end());
    EXPECT_NE(std::find(keys[0].begin(), keys[0].end(), table->Text("QuitQuestionKey")), keys[0].end());
}

// A font of a few glyphs: advances as baked (fractions the descriptor rounds)
// and one kerning pair.
BakedFont CaptionFont()
{
    // Rounded, the advances are A 10, V 10, space 5, u-umlaut 8 and x 8, and the kerning is -2.
    // The fractions lie on both sides of a half and on it, so a width summed before rounding would
    // give other results: "AV" would be 17.6 and not 18.
    BakedFont font;
    font.pixelSize = 20;
    const std::pair<uint32_t, float> advances[] = {{'A', 10.4f}, {'V', 9.6f}, {' ', 5.0f}, {0xFC, 8.0f}, {'x', 7.5f}};
    for (const auto& [code, advance] : advances)
    {
        BakedGlyph glyph;
        glyph.code = code;
        glyph.advance = advance;
        font.glyphs.push_back(glyph);
    }
    font.kerning.push_back({'A', 'V', -2.4f});
    return font;
}

TEST(GameCaptionsTest, WidthsAreTheFontsRoundedAdvancesAndKerningAtTheirScale)
{
    const BakedFont font = CaptionFont();
    struct Case
    {
        const char* text;
        float scale;
        float width;
    };
    const Case cases[] = {
        {"", 1.0f, 0.0f},
        {"A", 1.0f, 10.0f},
        // The pair kerns only where V follows A.
        {"AV", 1.0f, 10.0f + 10.0f - 2.0f},
        {"VA", 1.0f, 10.0f + 10.0f},
        {"A V", 0.5f, (10.0f + 5.0f + 10.0f) * 0.5f},
        // x rounds up (7.5), the two-byte u-umlaut is one glyph, an unknown one adds nothing.
        {"x\xc3\xbc?", 1.0f, 8.0f + 8.0f},
    };
    // The scale is applied to the finished sum. "A V" is 25 units wide and gives 12.5 at half
    // scale, while rounding each scaled advance would not. The space between the letters also
    // keeps the pair from kerning.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CaptionWidth(font, c.text, c.scale), c.width) << c.text;
}

TEST(GameCaptionsTest, ACaptionTooWideOrWithoutTextInSomeLanguageIsNamed)
{
    const BakedFont font = CaptionFont();
    // Keys stand before the "=", and German makes the text of AV twice as long, so one caption can
    // fit in one language and fail in the other.
    const std::vector<GameTranslation> translations = {{"English", "AV=AV\nx=x\n"}, {"German", "AV=AVAV\nx=x\n"}};
    // "AV" is 18 wide, "AVAV" 36: a 30-point control with 4 at each end holds the one only.
    const std::vector<GameCaption> captions = {
        {"narrow", "AV", 30.0f, 1.0f}, {"wide", "AV", 44.0f, 1.0f}, {"tight", "x", 15.0f, 1.0f, 4.0f}};
    // The results follow the captions first and the languages second. "wide" is missing from them
    // because 44 less the default margin of 4 on each side leaves 36, just the width of "AVAV": a
    // caption that fills its room exactly still fits. "tight" has 15 - 8 = 7 for a text of 8 and
    // fails in both languages.
    const std::vector<std::string> tooWide = CaptionsThatDoNotFit(font, captions, translations);
    ASSERT_EQ(tooWide.size(), 3u);
    EXPECT_EQ(tooWide[0].find("narrow: \"AVAV\" (German) is 36 wide"), 0u) << tooWide[0];
    EXPECT_EQ(tooWide[1].find("tight: \"x\" (English) is 8 wide"), 0u) << tooWide[1];
    EXPECT_EQ(tooWide[2].find("tight: \"x\" (German) is 8 wide"), 0u) << tooWide[2];

    EXPECT_EQ(TranslatedText(translations[1], "AV"), "AVAV");
    // A key without a translation comes back as it is. A missing text therefore still shows
    // something on screen, and CaptionsWithoutTranslation is needed to find it.
    EXPECT_EQ(TranslatedText(translations[1], "A"), "A");
    const std::vector<GameCaption> untranslated = {{"known", "x", 50.0f, 1.0f}, {"unknown", "A", 50.0f, 1.0f}};
    EXPECT_EQ(CaptionsWithoutTranslation(untranslated, translations),
              (std::vector<std::string>{"unknown: \"A\" has no English text", "unknown: \"A\" has no German text"}));
}

// A font whose glyphs hang from the line's top as a baked one's do, with
// coverage: "J" 7 rows down and 29 rows long, all of them inked; "a" 12 down
// and 18 long, its first and last two rows blank; a space without pixels.
BakedFont InkFont()
{
    BakedFont font;
    font.pixelSize = 32;
    font.atlasWidth = 16;
    font.atlasHeight = 32;
    font.alpha.assign(size_t(font.atlasWidth) * size_t(font.atlasHeight), 0);
    struct Glyph
    {
        uint32_t code;
        int left, hang, rows, firstInked, lastInked;
    };
    // `hang` is the distance from the line's top to the quad's top, `rows` the quad's height, and
    // the last two are the first and last rows with ink, counted from the quad's top. "a" has ink
    // in rows 1 to 15 of 18, which leaves rows 0, 16 and 17 blank.
    for (const Glyph& g : {Glyph{'J', 0, 7, 29, 0, 28}, Glyph{'a', 8, 12, 18, 1, 15}})
    {
        BakedGlyph glyph;
        glyph.code = g.code;
        glyph.advance = 10.0f;
        glyph.uv = Rectf(float(g.left) / 16.0f, 0.0f, 4.0f / 16.0f, float(g.rows) / 32.0f);
        // The height is negative because the quad reaches downwards from its top edge: "a" begins
        // 12 below the line's top and ends 30 below it.
        glyph.vert = Rectf(0.0f, -float(g.hang), 4.0f, -float(g.rows));
        // Atlas rows count from the bottom: the glyph's top row is its highest.
        for (int row = g.firstInked; row <= g.lastInked; ++row)
            font.alpha[size_t(g.rows - 1 - row) * 16 + size_t(g.left + 1)] = row == g.lastInked ? 1 : 200;
        font.glyphs.push_back(glyph);
    }
    BakedGlyph space;
    space.code = ' ';
    space.advance = 8.0f;
    font.glyphs.push_back(space);
    return font;
}

TEST(GameCaptionsTest, InkRunsFromTheFirstToThePastLastCoveredRowWidenedByHalfATexel)
{
    BakedFont font = InkFont();
    struct Case
    {
        const char* text;
        bool any;
        float top, bottom;
    };
    // "a": rows 1 to 15 of 18 inked (the faintest counts), so 12.5 to 28.5
    // (not past the quad's end at 30); "J" its whole quad, 7 to 36.
    const Case cases[] = {{"", false, 0.0f, 0.0f},
                          {" ?", false, 0.0f, 0.0f},
                          {"a", true, 12.5f, 28.5f},
                          {"J", true, 7.0f, 36.0f},
                          {"aJ a", true, 7.0f, 36.0f}};
    for (const Case& c : cases)
    {
        // For "a" the ink covers 13 to 28 below the line's top, and half a texel more on each side
        // gives 12.5 to 28.5. "J" is inked to its edges, so the widening is cut off at the quad
        // and stays 7 to 36. A longer text takes the highest top and the lowest bottom of its
        // glyphs; spaces and unknown characters add nothing.
        const CaptionInk ink = CaptionInkRows(font, c.text);
        EXPECT_EQ(ink.any, c.any) << c.text;
        if (c.any)
        {
            EXPECT_FLOAT_EQ(ink.top, c.top) << c.text;
            EXPECT_FLOAT_EQ(ink.bottom, c.bottom) << c.text;
        }
    }
    // Without coverage a glyph's quad counts whole.
    font.alpha.clear();
    const CaptionInk whole = CaptionInkRows(font, "a");
    EXPECT_TRUE(whole.any);
    EXPECT_FLOAT_EQ(whole.top, 12.0f);
    EXPECT_FLOAT_EQ(whole.bottom, 30.0f);
}

// A small button (104 x 32; its fill 5 in from every edge, so 11 either side
// of its middle) with a 22-point label centred on it (0.6875 points a font
// pixel, the line's top 11 up): "J" keeps 11 - 7 x 0.6875 = 4.8125 above and
// reaches 36 x 0.6875 - 22 = 2.75 below the fill, onto the rim.
TEST(GameCaptionsTest, AButtonCaptionsInkKeepsAPixelOfItsFillAboveAndBelow)
{
    const BakedFont font = InkFont();
    GameCaption yes{"yes", "Yes", 104.0f, 0.6875f, 5.0f};
    yes.cell = "button-small-";
    yes.height = 32.0f;
    yes.lineTop = 11.0f;
    float above = 0.0f, below = 0.0f;
    // A negative distance means that the ink has left the fill. The answers come through the two
    // references, and the return value only tells whether there was any ink to measure.
    ASSERT_TRUE(CaptionFillKept(font, yes, "J", above, below));
    EXPECT_FLOAT_EQ(above, 4.8125f);
    EXPECT_FLOAT_EQ(below, -2.75f);
    // In units of two screen pixels, half as many pixels.
    GameCaption coarse = yes;
    coarse.screenPixel = 2.0f;
    ASSERT_TRUE(CaptionFillKept(font, coarse, "J", above, below));
    EXPECT_FLOAT_EQ(below, -1.375f);
    // A lone space has no ink, so there is no distance to give.
    EXPECT_FALSE(CaptionFillKept(font, yes, " ", above, below));

    const std::vector<GameTranslation> translations = {{"English", "Yes=a\n"}, {"German", "Yes=J\n"}};
    // Checks one caption in both languages. "a" has ink from 12.5 to 28.5 and keeps well over a
    // pixel at each lineTop used here, so any fault reported comes from the German "J".
    const auto faults = [&](const GameCaption& caption) { return CaptionsThatDoNotFit(font, {caption}, translations); };
    std::vector<std::string> lines = faults(yes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "yes: \"J\" (German) keeps 4.8125 px of the fill above its ink and -2.75 below, less than 1");
    // Raised 3.75, the "J" keeps exactly one pixel below and 1.0625 above: it fits.
    GameCaption raised = yes;
    raised.lineTop = 14.75f;
    EXPECT_TRUE(faults(raised).empty());
    raised.lineTop = 14.5f;
    // At 14.5 the "J" keeps 1.3125 above but only 0.75 below. One side under a pixel is enough for
    // a fault.
    EXPECT_EQ(faults(raised).size(), 1u);
    raised.lineTop = 16.0f;
    // Raised too far, the fault changes sides: 16 up, the ink's top is at 16 - 4.8125 = 11.1875,
    // which is 0.1875 over the fill's edge at 11.
    lines = faults(raised);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("yes: \"J\" (German) keeps -0.1875 px of the fill above"), 0u) << lines[0];
    // Text on no button has no fill to keep to.
    GameCaption plain = yes;
    // Without a cell only the width is checked, so a lineTop that fails on a button passes here.
    plain.cell.clear();
    EXPECT_TRUE(faults(plain).empty());
}

// Whatever margin a writer gives a caption on a button's cells, the check
// holds it to where their fill begins: 5 in on a small button 104 wide.
TEST(GameCaptionsTest, AButtonCaptionsMarginMayNotReachIntoTheRims)
{
    const BakedFont font = InkFont();
    const std::vector<GameTranslation> translations = {{"English", "Yes=a\n"}};
    GameCaption yes{"yes", "Yes", 104.0f, 0.6875f, kGameCaptionMargin};
    yes.cell = "button-small-";
    yes.height = 32.0f;
    yes.lineTop = 11.0f;
    EXPECT_EQ(
        CaptionsThatDoNotFit(font, {yes}, translations),
        (std::vector<std::string>{"yes: its margin 4 reaches into the rims of button-small- (its fill begins 5 in)"}));
    // A margin of just the inset is enough, and a larger one is allowed as long as the text still
    // fits: 9 on each side leaves 86 for a text 6.875 wide.
    yes.margin = 5.0f;
    EXPECT_TRUE(CaptionsThatDoNotFit(font, {yes}, translations).empty());
    yes.margin = 9.0f;
    EXPECT_TRUE(CaptionsThatDoNotFit(font, {yes}, translations).empty());
    // An unknown cell is reported and not passed over. Otherwise a misspelt name would quietly
    // switch the check off.
    yes.cell = "level-button";
    EXPECT_EQ(CaptionsThatDoNotFit(font, {yes}, translations),
              (std::vector<std::string>{"yes: \"level-button\" is no push button's cell"}));
}
} // namespace
