/*
 * Loads libcurl at most once, at the first call that needs it, by opening a library file whose
 * name can be changed until then, and resolves its functions into a table. Every access takes the
 * loader's mutex. The first of curlFunctions or curlLoadFailure makes the one attempt, and later
 * calls report its outcome. curlIsLoaded only probes. loadCurlFrom works only before that first
 * attempt.
 */
#include "scanner/curl_on_demand.h"

#include <mutex>
#include <string>

#include <dlfcn.h>

#ifndef OSTREL_CURL_SONAME
#define OSTREL_CURL_SONAME "libcurl.so.4"
#endif

namespace {

// tried is set at the first attempt whether it succeeds or not, so a failed load is never retried.
struct Loader
{
    std::mutex mutex;
    bool tried = false;
    bool loaded = false;
    std::string fileName = OSTREL_CURL_SONAME;
    std::string failure;  // why the library could not be loaded
    CurlFunctions functions {};
};

Loader& loader()
{
    static Loader instance;
    return instance;
}

template <class Function>
bool find(void* library, const char* name, Function& function, const std::string& fileName, std::string& failure)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing symbol is named: failure is kept once it is non-empty.
    if (!function && failure.empty())
        failure = std::string(name) + " is missing from " + fileName;
    return function != nullptr;
}

void load(Loader& l)
{
    l.tried = true;
    void* library = dlopen(l.fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        l.failure = why ? why : l.fileName + ": cannot be loaded";
        return;
    }
    CurlFunctions& f = l.functions;
    const std::string& n = l.fileName;
    std::string& why = l.failure;
    bool all = find(library, "curl_global_init", f.global_init, n, why);
    // find comes before && so every symbol is still looked up after one is missing; with all
    // first, short-circuiting would skip the rest.
    all = find(library, "curl_easy_init", f.easy_init, n, why) && all;
    all = find(library, "curl_easy_setopt", f.easy_setopt, n, why) && all;
    all = find(library, "curl_easy_perform", f.easy_perform, n, why) && all;
    all = find(library, "curl_easy_getinfo", f.easy_getinfo, n, why) && all;
    all = find(library, "curl_easy_reset", f.easy_reset, n, why) && all;
    all = find(library, "curl_easy_cleanup", f.easy_cleanup, n, why) && all;
    all = find(library, "curl_easy_strerror", f.easy_strerror, n, why) && all;
    all = find(library, "curl_slist_append", f.slist_append, n, why) && all;
    all = find(library, "curl_slist_free_all", f.slist_free_all, n, why) && all;
    all = find(library, "curl_url", f.url, n, why) && all;
    all = find(library, "curl_url_cleanup", f.url_cleanup, n, why) && all;
    all = find(library, "curl_url_set", f.url_set, n, why) && all;
    all = find(library, "curl_url_get", f.url_get, n, why) && all;
    all = find(library, "curl_free", f.free, n, why) && all;
    // The library is never closed, so the table's pointers stay valid for the life of the process.
    l.loaded = all;
}

const Loader& loaded()
{
    Loader& l = loader();
    const std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.tried)
        load(l);
    return l;
}

}  // namespace

const CurlFunctions* curlFunctions()
{
    const Loader& l = loaded();
    return l.loaded ? &l.functions : nullptr;
}

std::string curlLoadFailure()
{
    const Loader& l = loaded();
    return l.loaded ? std::string() : l.failure;
}

bool curlIsLoaded()
{
    Loader& l = loader();
    const std::lock_guard<std::mutex> lock(l.mutex);
    // Asks the loader without loading anything.
    void* library = dlopen(l.fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Closing balances the reference that the RTLD_NOLOAD open took.
    if (library)
        dlclose(library);
    return library != nullptr;
}

bool loadCurlFrom(const std::string& fileName)
{
    Loader& l = loader();
    const std::lock_guard<std::mutex> lock(l.mutex);
    // Once a load has been tried, the file name in use stays.
    if (l.tried)
        return false;
    l.fileName = fileName;
    return true;
}
