#pragma once
// Fresh memory costs its first touch: the system zeroes every new page when it is first written, and on
// virtual machines that is a large part of filling a big buffer. While one thread fills a large fresh
// buffer from its start, another can take those first touches off it.

#include <atomic>
#include <cstddef>
#include <thread>

namespace orbanix {

// Has a thread of its own fault in the pages of [data, data + size) for writing while the caller fills
// them; the buffer's contents are never read or written by it. Ends (and waits for that thread) when
// destroyed. Does nothing for small buffers or where the system has no such request.
class PrefaultAside {
public:
    PrefaultAside(void* data, std::size_t size);
    ~PrefaultAside();
    PrefaultAside(const PrefaultAside&) = delete;
    PrefaultAside& operator=(const PrefaultAside&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread helper_;
};

} // namespace orbanix
