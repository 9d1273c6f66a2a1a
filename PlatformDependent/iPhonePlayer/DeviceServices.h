#pragma once
// Small device queries the engine and the scripting API need. The clock and
// the bundle, Documents and Caches folders (which the host installs) are
// re-exported here so callers need one header.

#include <cstdint>
#include <string>
#include <string_view>

#include "Runtime/Threads/JobScheduler.h" // GetProcessorCount
#include "Runtime/Utilities/ApplicationFolders.h" // GetApplicationBundlePath, GetDocumentsPath, GetCachesPath
#include "Runtime/Utilities/Clock.h" // GetTimeSinceStartup

// Language numbers as scripts see them; 40 is unknown.
enum
{
    kSystemLanguageUnknown = 40
};

// The language number of a code compared case-insensitively; anything not
// exactly two letters long, or not in the table, gives kSystemLanguageUnknown.
int32_t LanguageFromCode(std::string_view code);
// The first entry of LANGUAGE (a colon list), else of the first set one of
// LC_ALL, LC_MESSAGES, LANG, cut at '_', '.' or '@', mapped as above. Not cached.
int32_t LanguageFromLocaleEnvironment();
// LanguageFromLocaleEnvironment computed once.
int32_t GetSystemLanguage();

enum InternetReachability
{
    kNotReachable = 0,
    kReachableViaCarrierDataNetwork = 1,
    kReachableViaLocalAreaNetwork = 2,
};
// kReachableViaLocalAreaNetwork when an interface other than loopback is up,
// running and has an address; else kNotReachable. Not cached.
int32_t GetInternetReachability();

// The generation of a machine string ("iPhone3,2" -> 8); 0 when not listed.
int32_t DeviceGenerationFromMachine(std::string_view machine);
// The generation of this machine (never a phone here, so 0); computed once.
int32_t GetDeviceGeneration();

// The system version the shell reports ("4.3").
const char* GetSystemVersion();
// Numeric comparison, component by component ("4.10" > "4.9"); missing
// components count as 0.
int CompareVersionStrings(std::string_view a, std::string_view b);
// from <= version < to.
bool IsVersionInRange(std::string_view version, std::string_view from, std::string_view to);
bool IsOSVersionInRange(const char* from, const char* to);

// The host machine ("x86_64"), cached once non-empty, unless a model was set.
std::string GetDeviceModel();
// The model GetDeviceModel answers from now on; an empty one brings the host
// machine back. Lets a run take the part of another device.
void SetDeviceModelOverride(const std::string& model);
// The host name, cached once non-empty.
std::string GetDeviceName();
// The host processor's model (ProcessorModelFromCpuInfo over /proc/cpuinfo), else the machine; computed once.
// The phone build could name one fixed processor, "ARMv7"; this player runs on whatever Linux host it is
// given, so a fixed name would tell scripts something false (the device model is the host's too).
std::string GetProcessorType();

// The sleep timeout setting; enabled at start. The screen manager reads it back.
void SetIdleTimerEnabled(bool enabled);
bool IsIdleTimerEnabled();

// A process-wide engine string, empty at start (not the desktop clipboard).
std::string GetSystemCopyBuffer();
void SetSystemCopyBuffer(const std::string& text);

// The location service's state. Nothing here starts the service; a location
// source reports through LocationServiceDidUpdate / LocationServiceDidFail.
struct LocationReading
{
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = 0.0;
    double verticalAccuracy = 0.0;
    double timestamp = 0.0; // seconds since 1970
};

enum LocationServiceStatus
{
    kLocationServiceStopped = 0,
    kLocationServiceRunning = 2,
    kLocationServiceFailed = 3,
};

// One kilometre, in metres.
constexpr double kLocationAccuracyKilometer = 1000.0;

struct LocationServiceState
{
    int32_t status = kLocationServiceStopped;
    double desiredAccuracy = kLocationAccuracyKilometer;
    float distanceFilter = 500.0f;
    LocationReading lastLocation;
};

// A copy of the record.
LocationServiceState GetLocationServiceState();
void SetLocationServiceParameters(double desiredAccuracy, float distanceFilter);
// Status 2 and the reading stored.
void LocationServiceDidUpdate(const LocationReading& reading);
// Status 3; the last reading is kept.
void LocationServiceDidFail();
// Back to the start state (the player resets it at shutdown; tests between cases).
void ResetLocationService();
