using System.Runtime.CompilerServices;

// The toolkit's tests read run-time state (dirty flags, pump lists, cursor
// pools) that has no public member.
[assembly: InternalsVisibleTo("ManagedSpriteUITests")]
