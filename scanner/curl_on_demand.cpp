// The libcurl functions the program calls, loaded from the library at the first call instead of at
// start-up. libcurl brings in some thirty libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading and
// initialisers cost a noticeable part of the window's start; no exchange happens before the operator
// asks for one, so nothing of it is needed until then.
//
// Each function below has libcurl's own name and signature, so the callers use the library's header as
// they would with a linked libcurl. When the library cannot be loaded, every call fails the way libcurl
// reports a failure, and curl_easy_strerror says why.

#include "scanner/curl_on_demand.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include <dlfcn.h>

#include <curl/curl.h>

#ifndef OSTREL_CURL_SONAME
#define OSTREL_CURL_SONAME "libcurl.so.4"
#endif

namespace {

struct CurlFunctions
{
    bool loaded = false;
    std::string failure;  // why the library could not be loaded
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_reset)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
    void (*free)(void*);
};

template <class Function> bool find(void* library, const char* name, Function& function, std::string& failure)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function && failure.empty())
        failure = std::string(name) + " is missing from " OSTREL_CURL_SONAME;
    return function != nullptr;
}

// Loaded once, on first use, from whichever thread asks first; never unloaded.
const CurlFunctions& curl()
{
    static CurlFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        CurlFunctions& f = functions;
        void* library = dlopen(OSTREL_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            f.failure = why ? why : OSTREL_CURL_SONAME ": cannot be loaded";
            return;
        }
        std::string& why = f.failure;
        bool all = find(library, "curl_global_init", f.global_init, why);
        all = find(library, "curl_easy_init", f.easy_init, why) && all;
        all = find(library, "curl_easy_setopt", f.easy_setopt, why) && all;
        all = find(library, "curl_easy_perform", f.easy_perform, why) && all;
        all = find(library, "curl_easy_getinfo", f.easy_getinfo, why) && all;
        all = find(library, "curl_easy_reset", f.easy_reset, why) && all;
        all = find(library, "curl_easy_cleanup", f.easy_cleanup, why) && all;
        all = find(library, "curl_easy_strerror", f.easy_strerror, why) && all;
        all = find(library, "curl_slist_append", f.slist_append, why) && all;
        all = find(library, "curl_slist_free_all", f.slist_free_all, why) && all;
        all = find(library, "curl_url", f.url, why) && all;
        all = find(library, "curl_url_cleanup", f.url_cleanup, why) && all;
        all = find(library, "curl_url_set", f.url_set, why) && all;
        all = find(library, "curl_url_get", f.url_get, why) && all;
        all = find(library, "curl_free", f.free, why) && all;
        f.loaded = all;
    });
    return functions;
}

}  // namespace

std::string curlLoadFailure()
{
    const CurlFunctions& f = curl();
    return f.loaded ? std::string() : f.failure;
}

bool curlIsLoaded()
{
    // Asks the loader without loading anything.
    void* library = dlopen(OSTREL_CURL_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

extern "C" {

CURLcode curl_global_init(long flags)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.easy_init() : nullptr;
}

// libcurl takes one value after the option, of the type the option's number range gives.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    const CurlFunctions& f = curl();
    if (!f.loaded)
        return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = f.easy_setopt(handle, option, va_arg(value, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = f.easy_setopt(handle, option, va_arg(value, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = f.easy_setopt(handle, option, va_arg(value, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        code = f.easy_setopt(handle, option, va_arg(value, curl_off_t));
    else
        code = f.easy_setopt(handle, option, va_arg(value, void*));
    va_end(value);
    return code;
}

CURLcode curl_easy_perform(CURL* handle)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is given back through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const CurlFunctions& f = curl();
    if (!f.loaded)
        return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, info);
    const CURLcode code = f.easy_getinfo(handle, info, va_arg(value, void*));
    va_end(value);
    return code;
}

void curl_easy_reset(CURL* handle)
{
    const CurlFunctions& f = curl();
    if (f.loaded)
        f.easy_reset(handle);
}

void curl_easy_cleanup(CURL* handle)
{
    const CurlFunctions& f = curl();
    if (f.loaded)
        f.easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.easy_strerror(code) : f.failure.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    const CurlFunctions& f = curl();
    if (f.loaded)
        f.slist_free_all(list);
}

CURLU* curl_url()
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.url() : nullptr;
}

void curl_url_cleanup(CURLU* url)
{
    const CurlFunctions& f = curl();
    if (f.loaded)
        f.url_cleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags)
{
    const CurlFunctions& f = curl();
    return f.loaded ? f.url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p)
{
    const CurlFunctions& f = curl();
    if (f.loaded)
        f.free(p);
}

}  // extern "C"
