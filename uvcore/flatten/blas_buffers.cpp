// A lock-free pool of OpenBLAS's work buffers; see blas_buffers.h.
#include "uvcore/flatten/blas_buffers.h"

#include <dlfcn.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace uvcore {

namespace {

using AllocateFunction = void* (*)(int);
using FreeFunction = void (*)(void*);
using ConfigFunction = char* (*)();

// Kinds of call the pool serves: OpenBLAS's procpos 0 (level 3) and 1 (level 2). Its worker
// threads ask with 2 once per thread; those go straight through.
constexpr int kPooledKinds = 2;
constexpr int kSlotCount = 64;  // far more than the threads that solve at once

enum class PoolState { unresolved, passThrough, pooled };

// One buffer of OpenBLAS's, on a cache line of its own. `busy` is the only shared write; the
// other fields are written by the thread that holds the slot busy.
struct alignas(64) Slot {
    std::atomic<bool> busy;
    std::atomic<int> kind;          // procpos the buffer was taken for (valid once buffer is set)
    std::atomic<void*> buffer;      // null until the slot's first claim
    std::atomic<std::uint64_t> claims;
};

// Which slot holds a buffer, by the buffer's address: filled once per buffer (slots keep theirs),
// read by every release without touching thread-local storage (OpenBLAS's workers release too).
constexpr int kIndexBits = 8;
constexpr int kIndexSize = 1 << kIndexBits;

// Zero-initialised at load (constant initialisation), before any library's constructor can call in.
Slot slots[kSlotCount];
std::atomic<void*> indexBuffer[kIndexSize];
std::atomic<int> indexSlot[kIndexSize];
std::atomic<AllocateFunction> openblasAllocate{nullptr};
std::atomic<FreeFunction> openblasFree{nullptr};
std::atomic<PoolState> poolState{PoolState::unresolved};
std::atomic<std::uint64_t> passedThroughCount{0};
// The slot each thread last used per kind: the thread finds it free again at its next call.
// Trivially destructible, so a thread's end and the module's unload have nothing to run.
thread_local int lastSlot[kPooledKinds] = {-1, -1};

// Finds OpenBLAS's own pair: the next definitions after this library's in the lookup order.
// Takes the loader's lock (dlsym), so it never runs on OpenBLAS's worker threads (see below).
void resolve() {
    if (poolState.load(std::memory_order_acquire) != PoolState::unresolved) return;
    auto allocate = reinterpret_cast<AllocateFunction>(dlsym(RTLD_NEXT, "blas_memory_alloc"));
    auto release = reinterpret_cast<FreeFunction>(dlsym(RTLD_NEXT, "blas_memory_free"));
    auto config = reinterpret_cast<ConfigFunction>(dlsym(RTLD_NEXT, "openblas_get_config"));
    const bool pooled =
        allocate != nullptr && release != nullptr && config != nullptr && blasBufferPoolSupports(config());
    openblasAllocate.store(allocate, std::memory_order_relaxed);
    openblasFree.store(release, std::memory_order_relaxed);
    poolState.store(pooled ? PoolState::pooled : PoolState::passThrough, std::memory_order_release);
}

// OpenBLAS's worker threads ask for their buffer while OpenBLAS's constructor runs, that is while
// the loader holds its lock for the module being loaded, and the loading thread stops them later
// in that same load (sparse_solve.cpp), waiting for them to end: a worker blocked in dlsym would
// never end. So a worker waits for the loading thread to look the functions up instead.
PoolState waitForResolution() {
    PoolState state = poolState.load(std::memory_order_acquire);
    while (state == PoolState::unresolved) {
        sched_yield();
        state = poolState.load(std::memory_order_acquire);
    }
    return state;
}

[[noreturn]] void missingOpenblas() {
    std::fputs("blas_memory_alloc: OpenBLAS's own allocator was not found\n", stderr);
    std::abort();
}

void* passThrough(int kind) {
    if (poolState.load(std::memory_order_relaxed) == PoolState::pooled)
        passedThroughCount.fetch_add(1, std::memory_order_relaxed);
    AllocateFunction allocate = openblasAllocate.load(std::memory_order_relaxed);
    if (allocate == nullptr) missingOpenblas();
    return allocate(kind);
}

int indexHome(const void* buffer) {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer) >> 12);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<int>(h >> (64 - kIndexBits));
}

// Enters a buffer new to the pool; the slot is stored before the buffer is handed out, so a
// release (which follows its allocation) finds it.
void enterIndex(void* buffer, int slot) {
    for (int k = 0, e = indexHome(buffer); k < kIndexSize; ++k, e = (e + 1) % kIndexSize) {
        void* expected = nullptr;
        if (indexBuffer[e].compare_exchange_strong(expected, buffer, std::memory_order_acq_rel)) {
            indexSlot[e].store(slot, std::memory_order_release);
            return;
        }
    }
}

// The slot holding `buffer`, or -1 when it is not the pool's.
int findSlot(const void* buffer) {
    for (int k = 0, e = indexHome(buffer); k < kIndexSize; ++k, e = (e + 1) % kIndexSize) {
        const void* entry = indexBuffer[e].load(std::memory_order_acquire);
        if (entry == nullptr) return -1;
        if (entry == buffer) return indexSlot[e].load(std::memory_order_acquire);
    }
    return -1;
}

// Claims slot i for a call of `kind`: with `held`, only a free slot holding a buffer of that kind;
// otherwise only an empty slot, which then takes a new buffer from OpenBLAS.
void* tryClaim(int i, int kind, bool held) {
    Slot& slot = slots[i];
    const auto fits = [&] {
        if (slot.buffer.load(std::memory_order_relaxed) == nullptr) return !held;
        return held && slot.kind.load(std::memory_order_relaxed) == kind;
    };
    if (slot.busy.load(std::memory_order_relaxed) || !fits()) return nullptr;
    if (slot.busy.exchange(true, std::memory_order_acquire)) return nullptr;
    if (!fits()) {  // changed between the look and the claim
        slot.busy.store(false, std::memory_order_release);
        return nullptr;
    }
    void* buffer = slot.buffer.load(std::memory_order_relaxed);
    if (buffer == nullptr) {
        buffer = openblasAllocate.load(std::memory_order_relaxed)(kind);
        if (buffer == nullptr) {
            slot.busy.store(false, std::memory_order_release);
            return nullptr;
        }
        slot.kind.store(kind, std::memory_order_relaxed);
        slot.buffer.store(buffer, std::memory_order_relaxed);
        enterIndex(buffer, i);
    }
    slot.claims.store(slot.claims.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return buffer;
}

void* allocate(int kind) {
    PoolState state = poolState.load(std::memory_order_acquire);
    if (kind < 0 || kind >= kPooledKinds) {
        if (state == PoolState::unresolved) waitForResolution();
        return passThrough(kind);
    }
    if (state == PoolState::unresolved) {
        resolve();
        state = poolState.load(std::memory_order_acquire);
    }
    if (state != PoolState::pooled) return passThrough(kind);
    // OpenBLAS 0.3 hands level-2 and level-3 calls the same buffers (it ignores procpos), so one
    // buffer a thread serves both: half the buffers held, and half their touched pages.
    kind = 0;
    // The thread's own slot first; then any free buffer of the kind (threads come and go with
    // each batch of charts, and take over the buffers of those that ended); a new buffer last.
    int& last = lastSlot[kind];
    if (last >= 0)
        if (void* buffer = tryClaim(last, kind, true)) return buffer;
    for (bool held : {true, false}) {
        for (int i = 0; i < kSlotCount; ++i) {
            if (void* buffer = tryClaim(i, kind, held)) {
                last = i;
                return buffer;
            }
        }
    }
    return passThrough(kind);  // every slot busy: OpenBLAS's own table
}

void release(void* buffer) {
    if (buffer != nullptr && poolState.load(std::memory_order_acquire) == PoolState::pooled) {
        const int i = findSlot(buffer);
        if (i >= 0 && slots[i].buffer.load(std::memory_order_relaxed) == buffer &&
            slots[i].busy.load(std::memory_order_relaxed)) {
            slots[i].busy.store(false, std::memory_order_release);
            return;
        }
    }
    if (poolState.load(std::memory_order_acquire) == PoolState::unresolved) waitForResolution();
    FreeFunction free = openblasFree.load(std::memory_order_relaxed);
    if (free == nullptr) missingOpenblas();
    free(buffer);
}

// Hands the held buffers back to OpenBLAS when the module unloads (or the process ends), before
// OpenBLAS's own clean-up: it stays loaded while this module, which needs it, is.
struct ReturnBuffersAtUnload {
    ~ReturnBuffersAtUnload() {
        FreeFunction free = openblasFree.load(std::memory_order_relaxed);
        if (free == nullptr) return;
        for (Slot& slot : slots) {
            void* buffer = slot.buffer.load(std::memory_order_relaxed);
            if (buffer == nullptr || slot.busy.load(std::memory_order_relaxed)) continue;
            slot.buffer.store(nullptr, std::memory_order_relaxed);
            free(buffer);
        }
    }
} returnBuffersAtUnload;

}  // namespace

void setUpBlasBufferPool() { resolve(); }

bool blasBufferPoolSupports(const char* openblasConfig) {
    static const char kVersion[] = "OpenBLAS 0.3.";
    return openblasConfig != nullptr && std::strncmp(openblasConfig, kVersion, sizeof kVersion - 1) == 0;
}

BlasBufferPoolStatistics blasBufferPoolStatistics() {
    BlasBufferPoolStatistics statistics;
    statistics.active = poolState.load(std::memory_order_acquire) == PoolState::pooled;
    for (const Slot& slot : slots) {
        if (slot.buffer.load(std::memory_order_relaxed) != nullptr) ++statistics.buffersHeld;
        statistics.claims += slot.claims.load(std::memory_order_relaxed);
    }
    statistics.passedThrough = passedThroughCount.load(std::memory_order_relaxed);
    return statistics;
}

}  // namespace uvcore

extern "C" {

// OpenBLAS's names: libblas.so.3 and libopenblas call these through their PLT.
__attribute__((visibility("default"))) void* blas_memory_alloc(int procpos) { return uvcore::allocate(procpos); }

__attribute__((visibility("default"))) void blas_memory_free(void* buffer) { uvcore::release(buffer); }

}  // extern "C"
