#pragma once
// The files of the player's data under the player home (the preferences, the
// game-center stand-in's score store): how they are written, and how one
// that could not be read is kept before a save replaces it.

#include <string>

// Writes CONTENTS as the file at PATH, making its folder when needed: to a
// temporary name beside it, synced and renamed over it, so that the file is
// the old one or the new one, never a mix. A symbolic link is written
// through: a regular file it names (or none yet) is replaced that way beside
// it, and anything else it names (a device) is written into. False when the
// write fails, with the system's reason in `reason` when it gave one (else
// empty); the old file is then as it was.
[[nodiscard]] bool WritePlayerDataFile(const std::string& path, const std::string& contents, std::string& reason);

// Keeps what the file at PATH holds beside it, under PATH + ".unreadable"
// (".unreadable-2", "-3" ... when that is taken; an earlier one is never
// replaced): a hard link where one can be made, else a copy. True with the
// kept file's path, false when nothing could be kept.
[[nodiscard]] bool KeepUnreadablePlayerDataFile(const std::string& path, std::string& keptPath);
