// One rule for all game code: every number the game turns into text or reads
// from text goes through CultureInfo.InvariantCulture ("." as the decimal
// point, no group separators). Mono takes its current culture from LANG, and
// under a decimal-comma locale "1.5" would read as 15 and 1.5 would write as
// "1,5". Never call ToString(), Parse or String.Format on a number, a date or
// a bool without the invariant culture.
using System.Runtime.CompilerServices;

// The game's tests read state that has no public member (the JSON reader's
// class-wide error state, its token reader).
[assembly: InternalsVisibleTo("ManagedGameTests")]
// The loading tests point the content bundle at their own server.
[assembly: InternalsVisibleTo("ManagedGameContentTests")]
// The course tests play a test course as a level of the catalogue.
[assembly: InternalsVisibleTo("ManagedGameCourseTests")]
