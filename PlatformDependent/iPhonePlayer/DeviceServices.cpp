/*
 * Answers the engine's device questions from the Linux host: language from the locale variables,
 * reachability from the network interfaces, model, name and processor from host queries. Raw host
 * answers are mapped to the engine's numbers through the tables below, and some results are
 * computed once and then kept. It also holds small settings in memory. The cached strings, the
 * copy buffer and the location record share one mutex, while the idle timer flag is an atomic
 * beside it. Location data comes in through the update and fail calls and goes out as a copy.
 */
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "PlatformDependent/Linux/HostQueries.h"

namespace
{
struct LanguageEntry
{
    // Two lower-case letters and the literal's NUL. LanguageFromCode lowers its input before
    // comparing, so an entry written with a capital would not be found.
    char code[3];
    int32_t value;
};

// First match wins; "hr" and "sr" share a number, as do the old and new
// codes of Hebrew and Indonesian.
const LanguageEntry kLanguages[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"hr", 31}, {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16},
    {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23},
    {"lv", 24}, {"lt", 25}, {"no", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"sk", 32},
    {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};

struct MachineEntry
{
    const char* machine;
    int32_t generation;
};

// Whole strings are compared, so a model absent from the table gives 0 even when a sibling is
// listed. Several strings may share a number, as iPhone3,1 and iPhone3,2 do with 8.
const MachineEntry kMachines[] = {
    {"iPhone1,1", 1}, {"iPhone1,2", 2}, {"iPhone2,1", 3}, {"iPod1,1", 4},   {"iPod2,1", 5},
    {"iPod3,1", 6},   {"iPad1,1", 7},   {"iPhone3,1", 8}, {"iPhone3,2", 8}, {"iPod4,1", 9},
    {"iPad2,1", 10},  {"iPad2,2", 10},  {"iPad2,3", 10},
};

// Treats a variable set to the empty string like an unset one, so LANG still counts when LC_ALL is
// set but empty.
std::optional<std::string> NonEmptyEnvironment(const char* name)
{
    std::optional<std::string> value = ReadHostEnvironment(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// Reads the next decimal component at pos (leading digits only; a component
// without digits counts as 0) and moves pos past the following '.'.
unsigned long long NextVersionComponent(std::string_view text, size_t& pos)
{
    unsigned long long value = 0;
    bool overflow = false;
    while (pos < text.size() && text[pos] != '.')
    {
        char c = text[pos++];
        if (c < '0' || c > '9')
        {
            // The first non-digit ends the number and the rest of the component is skipped, so
            // "3b2.1" reads as 3 and then 1.
            while (pos < text.size() && text[pos] != '.')
                ++pos;
            break;
        }
        // The limit is the largest value that can still take any digit: 1844674407370955160 times
        // 10 plus 9 fits in 64 bits. Beyond it the component counts as the maximum instead of
        // wrapping to a small number, so two oversized components compare equal.
        if (!overflow && value > (~0ULL - 9) / 10)
            overflow = true;
        if (!overflow)
            value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Stepping over the dot makes a call on unfinished text advance pos even when the component is
    // empty, as in "4..3". The loop in CompareVersionStrings relies on this to end.
    if (pos < text.size())
        ++pos; // the '.'
    return overflow ? ~0ULL : value;
}

// Guards the strings and the location record below. It is not recursive, so a function holding it
// must not call another one here that locks it.
std::mutex gServicesMutex;
std::string gCopyBuffer;
LocationServiceState gLocation;
std::string gDeviceModel;
std::string gDeviceModelOverride;
std::string gDeviceName;
std::atomic<bool> gIdleTimerEnabled{true};
} // namespace

int32_t LanguageFromCode(std::string_view code)
{
    if (code.size() != 2)
        return kSystemLanguageUnknown;
    // tolower is defined only for unsigned char values and EOF, so bytes above 127 need the cast
    // where char is signed.
    const char lower[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(code[0]))),
                           static_cast<char>(std::tolower(static_cast<unsigned char>(code[1])))};
    for (const LanguageEntry& entry : kLanguages)
        if (entry.code[0] == lower[0] && entry.code[1] == lower[1])
            return entry.value;
    return kSystemLanguageUnknown;
}

int32_t LanguageFromLocaleEnvironment()
{
    std::string entry;
    // The first non-empty variable decides alone, with no fallback if its language is unknown.
    // LANGUAGE "fr:en" gives "fr" and so 14; without it, LANG "de_DE.UTF-8" is cut to "de" and
    // gives 15, while "C" is one letter long and gives 40.
    if (std::optional<std::string> language = NonEmptyEnvironment("LANGUAGE"))
        entry = language->substr(0, language->find(':'));
    else if (std::optional<std::string> all = NonEmptyEnvironment("LC_ALL"))
        entry = *all;
    else if (std::optional<std::string> messages = NonEmptyEnvironment("LC_MESSAGES"))
        entry = *messages;
    else if (std::optional<std::string> lang = NonEmptyEnvironment("LANG"))
        entry = *lang;
    entry = entry.substr(0, entry.find_first_of("_.@"));
    return LanguageFromCode(entry);
}

int32_t GetSystemLanguage()
{
    // Initialised on the first call, under the language's guarantee for concurrent callers; later
    // changes to the environment are not seen.
    static const int32_t language = LanguageFromLocaleEnvironment();
    return language;
}

int32_t GetInternetReachability()
{
    // One matching interface is enough. The result speaks of the interface's state, not of whether
    // a remote host answers, and the carrier value is not produced here.
    for (const HostNetworkInterface& netInterface : ListHostNetworkInterfaces().interfaces)
        if (netInterface.up && netInterface.running && !netInterface.loopback && netInterface.hasAddress)
            return kReachableViaLocalAreaNetwork;
    return kNotReachable;
}

int32_t DeviceGenerationFromMachine(std::string_view machine)
{
    for (const MachineEntry& entry : kMachines)
        if (machine == entry.machine)
            return entry.generation;
    return 0;
}

int32_t GetDeviceGeneration()
{
    // Reads the host machine directly, so a model set through SetDeviceModelOverride does not
    // change the generation.
    static const int32_t generation = DeviceGenerationFromMachine(GetHostMachine());
    return generation;
}

const char* GetSystemVersion()
{
    return "4.3";
}

int CompareVersionStrings(std::string_view a, std::string_view b)
{
    size_t posA = 0;
    size_t posB = 0;
    // Runs until both texts are used up; the one that ends first yields 0 from then on, so "4.3"
    // equals "4.3.0" and is less than "4.3.1".
    while (posA < a.size() || posB < b.size())
    {
        unsigned long long componentA = NextVersionComponent(a, posA);
        unsigned long long componentB = NextVersionComponent(b, posB);
        if (componentA != componentB)
            return componentA < componentB ? -1 : 1;
    }
    return 0;
}

bool IsVersionInRange(std::string_view version, std::string_view from, std::string_view to)
{
    return CompareVersionStrings(version, from) >= 0 && CompareVersionStrings(version, to) < 0;
}

bool IsOSVersionInRange(const char* from, const char* to)
{
    // A null bound becomes an empty text, which compares as version 0. A null from therefore sets
    // no lower limit, while a null to makes the answer false, since no version is below 0.
    return IsVersionInRange(GetSystemVersion(), from ? from : "", to ? to : "");
}

std::string GetDeviceModel()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    // The override is kept apart from the cached host machine, so clearing it needs no new host
    // query once the cache is filled.
    if (!gDeviceModelOverride.empty())
        return gDeviceModelOverride;
    if (gDeviceModel.empty())
        gDeviceModel = GetHostMachine();
    return gDeviceModel;
}

void SetDeviceModelOverride(const std::string& model)
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gDeviceModelOverride = model;
}

std::string GetDeviceName()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    if (gDeviceName.empty())
        gDeviceName = GetHostName();
    return gDeviceName;
}

std::string GetProcessorType()
{
    static const std::string type = GetHostProcessorModel();
    return type;
}

void SetIdleTimerEnabled(bool enabled)
{
    gIdleTimerEnabled.store(enabled);
}

bool IsIdleTimerEnabled()
{
    return gIdleTimerEnabled.load();
}

std::string GetSystemCopyBuffer()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    return gCopyBuffer;
}

void SetSystemCopyBuffer(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gCopyBuffer = text;
}

LocationServiceState GetLocationServiceState()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    return gLocation;
}

void SetLocationServiceParameters(double desiredAccuracy, float distanceFilter)
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gLocation.desiredAccuracy = desiredAccuracy;
    gLocation.distanceFilter = distanceFilter;
}

void LocationServiceDidUpdate(const LocationReading& reading)
{
    // Status and reading change under one lock, so a copy taken by GetLocationServiceState cannot
    // pair the running status with a half-written reading.
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gLocation.status = kLocationServiceRunning;
    gLocation.lastLocation = reading;
}

void LocationServiceDidFail()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gLocation.status = kLocationServiceFailed;
}

void ResetLocationService()
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    // Replaces the whole record, so the accuracy and distance filter set by scripts also return to
    // their defaults of 1000 and 500.
    gLocation = LocationServiceState{};
}
