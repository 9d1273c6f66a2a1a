using System.Runtime.CompilerServices;

// The toolkit's tests read run-time state (dirty flags, pump lists, cursor
// pools) that has no public member.
[assembly: InternalsVisibleTo("ManagedSpriteUITests")]
// The toolkit's benchmark scripts set a text's font and scale directly.
[assembly: InternalsVisibleTo("VeltoSpriteUIBenchmarkScripts")]
