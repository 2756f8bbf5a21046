// The start-up settings of the memory allocator every program of ours runs on (jemalloc, linked in).
//
// Catalogs are built from tens of megabytes of text into hundreds of thousands of small strings. With the
// C library's allocator each sync or cache open faulted its memory in 4 KB at a time (over 100,000 faults
// for the largest catalog, about 10 µs each on virtual machines: more than the parsing itself). jemalloc
// reads this string before main runs:
//   thp:always            its mappings ask for transparent huge pages, so memory arrives 2 MB at a time;
//   metadata_thp:auto     its own bookkeeping too, once there is enough of it;
//   dirty_decay_ms:30000  freed pages stay 30 s for reuse, so the next catalog, a cache open right after
//                         a sync or a search over other playlists, finds them already faulted in;
//   muzzy_decay_ms:0      after that they go back to the system at once.

extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto,dirty_decay_ms:30000,muzzy_decay_ms:0";
}
