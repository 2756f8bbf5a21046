#pragma once

// Catalogs are built from tens of megabytes of text into hundreds of thousands of small strings, and the
// C library hands freed memory back to the system at once; every sync or cache open then pays for
// faulting fresh pages in again, which on virtual machines costs more than the parsing itself.

namespace orbanix {

// Keeps freed memory in the process for reuse (up to a generous bound) and serves large temporary buffers
// from the heap rather than from fresh mappings. Call once, first thing in main, before any thread starts.
void tuneAllocatorForCatalogs();

} // namespace orbanix
