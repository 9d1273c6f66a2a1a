// Device services over fixed environments, interface lists and /proc/cpuinfo
// texts: the language from locale variables, reachability, version ranges,
// device tables, the processor model and the process-wide state (copy buffer,
// idle timer, location record).
#include "PlatformDependent/Linux/HostQueries.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using Environment = std::map<std::string, std::string>;

// Answers the host's environment look-ups from a fixed map while the object lives. The reader it
// installs is one for the whole process, so two of these must not overlap: the first one destroyed
// takes the reader away from the other as well.
class FixedEnvironment
{
public:
    explicit FixedEnvironment(Environment values)
    {
        // The lambda keeps its own copy of the map, so the reader does not depend on the
        // constructor's argument, which is gone once construction ends.
        SetHostEnvironmentReader([values](const char* name) -> std::optional<std::string> {
            auto found = values.find(name);
            // A name missing from the map counts as unset, which differs from a name set to an
            // empty text; the language cases below use both.
            if (found == values.end())
                return std::nullopt;
            return found->second;
        });
    }
    ~FixedEnvironment() { SetHostEnvironmentReader(nullptr); }
};

// The same arrangement for the list of network interfaces: installed on construction, taken out on
// destruction, one at a time.
class FixedInterfaces
{
public:
    explicit FixedInterfaces(std::vector<HostNetworkInterface> interfaces)
    {
        // Captured by value and copied into each result, so repeated queries within a scope see
        // the same list.
        SetHostInterfaceLister([interfaces] { return HostInterfaceList{interfaces, 0}; });
    }
    ~FixedInterfaces() { SetHostInterfaceLister(nullptr); }
};

// The four flags are bare booleans at the call, in the order up, running, loopback, has an
// address: Interface("usb0", true, true, false, false) is up and running but has no address.
HostNetworkInterface Interface(const char* name, bool up, bool running, bool loopback, bool hasAddress)
{
    HostNetworkInterface result;
    result.name = name;
    result.up = up;
    result.running = running;
    result.loopback = loopback;
    result.hasAddress = hasAddress;
    return result;
}
} // namespace

TEST(DeviceServices, LanguageFromLocaleEnvironment)
{
    struct Case
    {
        Environment env;
        int32_t expected;
    };
    // The first variable with a text decides, in the order LC_ALL, LC_MESSAGES, LANG, with
    // LANGUAGE ahead of LANG; an empty one is passed over. An unrecognised code does not fall
    // through to the next variable: LANGUAGE=deu gives 40 although LANG=de_DE alone would give 15.
    // Of a LANGUAGE list the first entry counts, so "fr:en" gives 14.
    const Case cases[] = {
        {{{"LANG", "pt_BR.UTF-8"}}, 28},
        {{{"LANG", "EN_US"}}, 10},
        {{{"LANG", "de.UTF-8"}}, 15},
        {{{"LANG", "sr@latin"}}, 31},
        {{{"LANG", "hr_HR"}}, 31},
        {{{"LANG", "iw_IL"}}, 17},
        {{{"LANG", "in"}}, 20},
        {{{"LANG", "C"}}, 40},
        {{{"LANG", "POSIX"}}, 40},
        {{{"LANG", "C.UTF-8"}}, 40},
        {{{"LANG", ""}}, 40},
        {{}, 40},
        {{{"LANG", "xx_XX"}}, 40}, // two letters, not listed
        {{{"LANG", "fil_PH"}}, 40}, // three-letter code
        // The language field is the whole code, never cut to its first two
        // letters: German is "de" alone, as in the system's locale names.
        {{{"LANG", "de"}}, 15},
        {{{"LANG", "de_AT@euro"}}, 15},
        {{{"LANG", "deu"}}, 40},
        {{{"LANG", "ger"}}, 40},
        {{{"LANG", "deu_DE.UTF-8"}}, 40},
        {{{"LANGUAGE", "deu"}, {"LANG", "de_DE.UTF-8"}}, 40},
        {{{"LANGUAGE", "fr:en"}, {"LANG", "de_DE"}}, 14},
        {{{"LANGUAGE", ""}, {"LANG", "de_DE"}}, 15},
        {{{"LANGUAGE", "vi_VN.UTF-8:en"}}, 39},
        {{{"LC_ALL", "ja_JP"}, {"LC_MESSAGES", "ko_KR"}, {"LANG", "it_IT"}}, 22},
        {{{"LC_MESSAGES", "ko_KR"}, {"LANG", "it_IT"}}, 23},
        {{{"LC_ALL", ""}, {"LANG", "it_IT"}}, 21},
    };
    for (const Case& c : cases)
    {
        // Built inside the loop, so one case's reader is gone before the next case installs its
        // own.
        FixedEnvironment env(c.env);
        std::string described;
        for (const auto& [name, value] : c.env)
            described += name + "=" + value + " ";
        EXPECT_EQ(LanguageFromLocaleEnvironment(), c.expected) << described;
    }
}

TEST(DeviceServices, LanguageCodesCompareCaseInsensitively)
{
    // This function takes a bare code and strips nothing: "en-US" is unknown here, while
    // LANG=EN_US gives 10 above because the locale's region is cut off first. Since 0 is a real
    // answer ("af"), the mark for an unknown language is 40.
    EXPECT_EQ(LanguageFromCode("EN"), 10);
    EXPECT_EQ(LanguageFromCode("Uk"), 38);
    EXPECT_EQ(LanguageFromCode("af"), 0);
    EXPECT_EQ(LanguageFromCode("en-US"), 40); // region part: five characters
    EXPECT_EQ(LanguageFromCode(""), 40);
    EXPECT_EQ(LanguageFromCode("e"), 40);
}

TEST(DeviceServices, VersionRange)
{
    struct Case
    {
        const char* version;
        const char* from;
        const char* to;
        bool expected;
    };
    // The range is half open, from <= version < to, compared component by component as numbers.
    // "5" reads as 5.0, equals the upper bound and falls outside; "4.10" against "4.9" compares 10
    // with 9 and falls inside.
    const Case cases[] = {
        {"4.3", "4.3", "5.0", true}, // lower bound included
        {"5.0", "4.3", "5.0", false}, // upper bound excluded
        {"5", "4.3", "5.0", false}, // missing components are 0
        {"4.3.0", "4.3", "4.3.1", true}, {"4.2.9", "4.3", "5.0", false},
        {"4.10", "4.9", "5.0", true}, // numeric, not textual
        {"4.9", "4.10", "5.0", false},   {"10.0", "4.3", "9.9", false},
        {"4.3", "5.0", "4.3", false}, // empty range
        {"4.3", "", "99", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVersionInRange(c.version, c.from, c.to), c.expected)
            << c.version << " in [" << c.from << ", " << c.to << ")";

    // The three checks below rest on this version: 4.3 is the included lower bound of the first
    // range, the excluded upper bound of the second, and below 4.3.1 in the third.
    EXPECT_STREQ(GetSystemVersion(), "4.3");
    EXPECT_TRUE(IsOSVersionInRange("4.3", "5.0"));
    EXPECT_FALSE(IsOSVersionInRange("4.0", "4.3"));
    EXPECT_TRUE(IsOSVersionInRange("3.2", "4.3.1"));
}

TEST(DeviceServices, ReachabilityIgnoresLoopbackAndDownInterfaces)
{
    {
        // Each list has its own block, so its lister is removed before the next is installed.
        FixedInterfaces none({});
        EXPECT_EQ(GetInternetReachability(), kNotReachable);
    }
    {
        FixedInterfaces onlyLoopback({Interface("lo", true, true, true, true)});
        EXPECT_EQ(GetInternetReachability(), kNotReachable);
    }
    {
        // Airplane mode: interfaces exist but are down, not running or without an address.
        FixedInterfaces allOff({Interface("lo", true, true, true, true), Interface("eth0", false, false, false, true),
                                Interface("wlan0", true, false, false, true),
                                Interface("usb0", true, true, false, false)});
        // Here wlan0 lacks nothing but the running flag and usb0 nothing but an address, so
        // leaving out either check would make the device reachable.
        EXPECT_EQ(GetInternetReachability(), kNotReachable);
    }
    {
        // The loopback interface is up, running and has an address too; wlan0 alone decides the
        // result.
        FixedInterfaces local({Interface("lo", true, true, true, true), Interface("wlan0", true, true, false, true)});
        EXPECT_EQ(GetInternetReachability(), kReachableViaLocalAreaNetwork);
    }
}

TEST(DeviceServices, DeviceGenerationTable)
{
    // Machine names are looked up whole, with 0 for one not in the table: "iPad2,3" is listed, and
    // its neighbour "iPad2,4" does not borrow its value.
    EXPECT_EQ(DeviceGenerationFromMachine("iPhone1,1"), 1);
    EXPECT_EQ(DeviceGenerationFromMachine("iPhone3,2"), 8);
    EXPECT_EQ(DeviceGenerationFromMachine("iPod4,1"), 9);
    EXPECT_EQ(DeviceGenerationFromMachine("iPad2,3"), 10);
    EXPECT_EQ(DeviceGenerationFromMachine("iPad2,4"), 0);
    EXPECT_EQ(DeviceGenerationFromMachine("iphone3,2"), 0); // compared exactly
    EXPECT_EQ(DeviceGenerationFromMachine(""), 0);
    EXPECT_EQ(GetDeviceGeneration(), 0); // the host is never a listed phone
}

TEST(DeviceServices, HostFactsComeFromTheHost)
{
    // These values differ from machine to machine, so the test checks a lower bound, a non-empty
    // text and agreement with the host queries instead of fixed results.
    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_FALSE(GetProcessorType().empty());
    EXPECT_EQ(GetDeviceModel(), GetHostMachine());
    EXPECT_EQ(GetDeviceName(), GetHostName());
}

TEST(DeviceServices, ProcessorModelFromCpuInfoText)
{
    // "machine" is the fallback handed in below, so a row expecting it says that no usable line
    // was found. Keys compare by case: "processor" numbers a core and is ignored, "Processor"
    // names the model. A "model name" line wins over "Processor" even when it comes later.
    const struct
    {
        const char* what;
        const char* cpuinfo;
        const char* expected;
    } cases[] = {
        {"x86: the first model name",
         "processor\t: 0\n"
         "vendor_id\t: GenuineIntel\n"
         "cpu family\t: 6\n"
         "model\t\t: 79\n"
         "model name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n"
         "flags\t\t: fpu vme de pse\n"
         "\n"
         "processor\t: 1\n"
         "model name\t: Another Model\n",
         "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"},
        {"an empty model name is passed over", "model name\t:\nmodel name\t:   \t\nmodel name\t: Second\n", "Second"},
        {"32-bit ARM: the Processor line, not the core numbers",
         "processor\t: 0\n"
         "BogoMIPS\t: 38.40\n"
         "\n"
         "Processor\t: ARMv7 Processor rev 10 (v7l)\n"
         "Hardware\t: Freescale i.MX 6Quad\n",
         "ARMv7 Processor rev 10 (v7l)"},
        {"a model name before Processor wins", "Processor\t: ARMv7 Processor rev 4 (v7l)\nmodel name\t: ARMv7 rev 4\n",
         "ARMv7 rev 4"},
        {"64-bit ARM gives part numbers only: the machine",
         "processor\t: 0\n"
         "BogoMIPS\t: 48.00\n"
         "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid\n"
         "CPU implementer\t: 0x41\n"
         "CPU architecture: 8\n"
         "CPU variant\t: 0x0\n"
         "CPU part\t: 0xd08\n"
         "CPU revision\t: 3\n",
         "machine"},
        {"no file text: the machine", "", "machine"},
        {"keys match whole", "model names\t: Plural\nmodel\t\t: 79\nxmodel name\t: Prefixed\n", "machine"},
        {"no colon", "model name Intel\n", "machine"},
        {"last line without a line break", "cpu family\t: 6\nmodel name : Last", "Last"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProcessorModelFromCpuInfo(c.cpuinfo, "machine"), c.expected);
    }
}

TEST(DeviceServices, CopyBufferAndIdleTimerAreProcessWide)
{
    // Holds only while no earlier test in the process has left text in the buffer; this test
    // empties it again for the same reason.
    EXPECT_EQ(GetSystemCopyBuffer(), "");
    // The length is given because the text holds a NUL: a plain C string would end after 14 of the
    // 18 characters.
    SetSystemCopyBuffer(std::string("line one\nline \0two", 18));
    EXPECT_EQ(GetSystemCopyBuffer(), std::string("line one\nline \0two", 18));
    SetSystemCopyBuffer("");
    EXPECT_EQ(GetSystemCopyBuffer(), "");

    // The timer starts enabled and is switched back on at the end, so the process is left as it
    // was found.
    EXPECT_TRUE(IsIdleTimerEnabled());
    SetIdleTimerEnabled(false);
    EXPECT_FALSE(IsIdleTimerEnabled());
    SetIdleTimerEnabled(true);
    EXPECT_TRUE(IsIdleTimerEnabled());
}

TEST(DeviceServices, LocationRecord)
{
    // The record outlives a test, so it is reset before its starting values are checked.
    ResetLocationService();
    LocationServiceState state = GetLocationServiceState();
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.desiredAccuracy, 1000.0);
    EXPECT_EQ(state.distanceFilter, 500.0f);

    // The six values all differ, so a field stored in the wrong place shows up. They come back
    // without arithmetic, which is why exact comparison works.
    LocationReading reading;
    reading.latitude = 59.33;
    reading.longitude = 18.06;
    reading.altitude = 28.5;
    reading.horizontalAccuracy = 65.0;
    reading.verticalAccuracy = 10.0;
    reading.timestamp = 1.3e9;
    LocationServiceDidUpdate(reading);
    // The state is a copy taken at the call and has to be fetched again after each change.
    state = GetLocationServiceState();
    EXPECT_EQ(state.status, 2);
    EXPECT_EQ(state.lastLocation.latitude, 59.33);
    EXPECT_EQ(state.lastLocation.longitude, 18.06);
    EXPECT_EQ(state.lastLocation.altitude, 28.5);
    EXPECT_EQ(state.lastLocation.horizontalAccuracy, 65.0);
    EXPECT_EQ(state.lastLocation.verticalAccuracy, 10.0);
    EXPECT_EQ(state.lastLocation.timestamp, 1.3e9);

    LocationServiceDidFail();
    state = GetLocationServiceState();
    EXPECT_EQ(state.status, 3);
    EXPECT_EQ(state.lastLocation.latitude, 59.33); // a failure keeps the last reading

    SetLocationServiceParameters(10.0, 5.0f);
    EXPECT_EQ(GetLocationServiceState().desiredAccuracy, 10.0);
    EXPECT_EQ(GetLocationServiceState().distanceFilter, 5.0f);
    ResetLocationService();
    EXPECT_EQ(GetLocationServiceState().status, 0);
}
