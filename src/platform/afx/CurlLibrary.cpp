/*
 * Loads libcurl on the first lease and counts leases under one mutex; when the last lease goes,
 * the application's thread is asked to unload the library after the idle time, unless a lease came
 * in between or KeepLoaded was called. A failed load leaves the state empty, so the next lease
 * tries again.
 */
#include "afx/CurlLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <mutex>

namespace afx_internal {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";
constexpr int kDefaultIdleMs = 3000;

// Atomic because the test setter and the timer on the application's thread use it without the
// mutex.
std::atomic<int> g_idleMs{kDefaultIdleMs};

std::mutex g_mutex; // guards everything below
void* g_handle = nullptr;
CurlApi g_api{};
int g_leases = 0;
unsigned g_generation = 0; // counts leases taken, so a stale unload knows it
bool g_keep = false;
bool g_failureSaid = false;

template <typename F>
bool resolve(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(g_handle, name));
    return function != nullptr;
}

void unload() {
    g_api.global_cleanup();
    dlclose(g_handle);
    g_handle = nullptr;
    g_api = CurlApi{};
    malloc_trim(0); // what the libraries' set-up left in the heap
}

bool load() {
    // RTLD_NOW makes dlopen fail here if any symbol the library needs cannot be bound, and
    // RTLD_LOCAL keeps its symbols out of the global namespace.
    g_handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    const char* why = nullptr;
    if (g_handle == nullptr) {
        why = dlerror();
    } else if (!(resolve(g_api.global_init, "curl_global_init") &&
                 resolve(g_api.global_cleanup, "curl_global_cleanup") &&
                 resolve(g_api.easy_init, "curl_easy_init") &&
                 resolve(g_api.easy_cleanup, "curl_easy_cleanup") &&
                 resolve(g_api.easy_setopt, "curl_easy_setopt") &&
                 resolve(g_api.easy_perform, "curl_easy_perform") &&
                 resolve(g_api.easy_getinfo, "curl_easy_getinfo") &&
                 resolve(g_api.slist_append, "curl_slist_append") &&
                 resolve(g_api.slist_free_all, "curl_slist_free_all") &&
                 resolve(g_api.url, "curl_url") && resolve(g_api.url_cleanup, "curl_url_cleanup") &&
                 resolve(g_api.url_set, "curl_url_set") && resolve(g_api.url_get, "curl_url_get") &&
                 resolve(g_api.free, "curl_free"))) {
        why = "it is older than 7.62";
    } else if (g_api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        why = "its set-up failed";
    }
    if (why == nullptr)
        return true;
    if (g_handle != nullptr)
        dlclose(g_handle);
    g_handle = nullptr;
    g_api = CurlApi{};
    // The failure is printed for the first attempt only; later leases retry the load silently.
    if (!g_failureSaid) {
        g_failureSaid = true;
        std::fprintf(stderr, "pinewick: cannot load %s (%s): no request can be made\n", kLibrary,
                     why);
    }
    return false;
}

// Unloads the library once no lease has been taken for the idle time. Runs
// on the application's thread; without an application the library stays.
void unloadWhenIdle(unsigned generation) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // The timer is started from a queued call so that it runs on the application's thread even
    // when the last lease ends on another thread.
    QMetaObject::invokeMethod(
        app,
        [generation] {
            QTimer::singleShot(g_idleMs.load(), QCoreApplication::instance(), [generation] {
                std::lock_guard<std::mutex> lock(g_mutex);
                // A lease released at generation 5 schedules a timer; if another lease is taken
                // (generation 6) and released, a second timer is scheduled. When the first timer
                // fires, 5 differs from 6 and it does nothing, so the library stays loaded for the
                // full idle time after its latest use.
                if (g_handle != nullptr && g_leases == 0 && !g_keep && generation == g_generation)
                    unload();
            });
        },
        Qt::QueuedConnection);
}

} // namespace

CurlLease::CurlLease() : m_api(nullptr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_handle == nullptr && !load())
        return;
    ++g_leases;
    ++g_generation;
    m_api = &g_api;
}

CurlLease::~CurlLease() {
    if (m_api == nullptr)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_leases == 0 && !g_keep)
        unloadWhenIdle(g_generation);
}

void CurlLease::KeepLoaded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keep = true;
}

} // namespace afx_internal

void platform::test::SetCurlIdleUnload(int ms) {
    afx_internal::g_idleMs = ms > 0 ? ms : afx_internal::kDefaultIdleMs;
}
