#ifndef NCNN_PLATFORM_H
#define NCNN_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <stdio.h>

#define NCNN_VULKAN 1

// The do-while wrapper makes the two-statement macro act as one statement, for example after an
// unbraced if.
#define NCNN_LOGE(...)                \
    do {                              \
        fprintf(stderr, ##__VA_ARGS__); \
        fprintf(stderr, "\n");        \
    } while (0)

namespace ncnn {

// Plain, non-recursive mutex; not copyable.
class Mutex
{
public:
#ifdef _WIN32
    // An SRW lock needs no destruction, so the Windows destructor is empty.
    Mutex() { InitializeSRWLock(&srwlock); }
    ~Mutex() {}
    void lock() { AcquireSRWLockExclusive(&srwlock); }
    void unlock() { ReleaseSRWLockExclusive(&srwlock); }

private:
    SRWLOCK srwlock;
#else
    Mutex() { pthread_mutex_init(&mutex, 0); }
    ~Mutex() { pthread_mutex_destroy(&mutex); }
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
#endif
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
};

// Locks in its constructor and unlocks in its destructor, so the mutex is released on every way
// out of the enclosing scope. The mutex must outlive the guard.
class MutexLockGuard
{
public:
    explicit MutexLockGuard(Mutex& _mutex) : mutex(_mutex) { mutex.lock(); }
    ~MutexLockGuard() { mutex.unlock(); }

private:
    Mutex& mutex;
    MutexLockGuard(const MutexLockGuard&) = delete;
    MutexLockGuard& operator=(const MutexLockGuard&) = delete;
};

} // namespace ncnn

#endif // NCNN_PLATFORM_H
