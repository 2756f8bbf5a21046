#include "shared/platform/prefault.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orbanix {

namespace {
// Below this a second thread costs more than it saves.
constexpr std::size_t kSmallest = std::size_t(8) << 20;
// Faulted in steps, so the helper stops soon once the filling thread is done.
constexpr std::size_t kStep = std::size_t(4) << 20;
} // namespace

PrefaultAside::PrefaultAside(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (!data || size < kSmallest) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Whole pages inside the buffer only: the request works on whole pages of one mapping.
    const std::uintptr_t first = (std::uintptr_t(data) + page - 1) / page * page;
    const std::uintptr_t end = (std::uintptr_t(data) + size) / page * page;
    if (end <= first) return;
    helper_ = std::thread([this, first, end] {
        for (std::uintptr_t at = first; at < end && !done_.load(std::memory_order_relaxed); at += kStep) {
            const std::size_t length = std::min<std::uintptr_t>(kStep, end - at);
            // The pages are made present and writable as a first write would; their bytes stay as they are.
            if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
        }
    });
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}

PrefaultAside::~PrefaultAside() {
    done_ = true;
    if (helper_.joinable()) helper_.join();
}

} // namespace orbanix
