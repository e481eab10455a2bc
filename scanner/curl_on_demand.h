// libcurl, loaded when the first exchange needs it rather than at start-up, and called through a table
// of its functions. libcurl brings in some thirty libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading
// and initialisers cost a noticeable part of the window's start; no exchange happens before the operator
// asks for one. No libcurl name is defined here: the library's own functions are reached only through
// the table.
#pragma once

#include <string>

#include <curl/curl.h>

struct CurlFunctions
{
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_reset)(CURL* handle);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU* url);
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(CURLU* url, CURLUPart part, char** content, unsigned int flags);
    void (*free)(void* p);
};

// The library's functions, loaded at the first call from whichever thread asks first and never
// unloaded; null when the library cannot be loaded (curlLoadFailure then says why).
const CurlFunctions* curlFunctions();

// Why libcurl could not be loaded, or empty once it is; the first call loads it.
std::string curlLoadFailure();

// Whether libcurl is in the process yet; loads nothing.
bool curlIsLoaded();

// The library file to load in place of the installed libcurl: for a test that plays a machine without
// it, before anything has loaded the library. False, and nothing changed, when it is loaded already.
bool loadCurlFrom(const std::string& fileName);
