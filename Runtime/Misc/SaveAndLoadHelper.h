#pragma once
// Filling the manager table: the global managers read from the data folder's
// "mainData" at start-up (the object of slot s lies at path identifier s + 1),
// default managers for what the file lacks, the table made consistent with
// the live managers, and the level managers that come with a scene.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class GameManager;

// Slots 0..16 hold the global managers.
constexpr int32_t kGlobalManagerCount = 17;

// Reads slots 0..16 from the file; a slot whose file object is missing or is
// not a global manager gets a default manager. The error text is empty on
// success.
std::string PlayerLoadGlobalManagers(const std::string& path);

// Every slot refilled from the live managers: exactly one of the slot's class
// fills it; none or several leave it empty, which for slots 0..16 adds
// " Missing <class>" or " Too many instances of <class>" to the result.
std::string ValidateManagerSlots();

// After a load: the managers the load brought (instance identifiers) and
// every other live manager fill the slots by exact class; a class without a
// manager gets a default one, a class with several is logged and one of them
// is taken.
void FillManagerSlots(const std::vector<int32_t>& loadedManagers);

// A new manager of the class, reset, woken and named after its class; null for
// a class that is not a concrete game manager.
GameManager* CreateDefaultManager(int32_t classID);
