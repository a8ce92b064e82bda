// libcurl, opened on first use: the functions the program calls, forwarding to the library.
#include <curl/curl.h>

#include <cstdarg>

#include "on_demand.hpp"

namespace {

// The library is opened at the first call of any forwarder; as a function-local static it is set
// up once, even when first calls race, as the language guarantees.
vusk::on_demand::Library& curl_library() {
  static vusk::on_demand::Library library(VUSK_CURL_SONAME);
  return library;
}

// The library's own function of that name and type.
template <typename Function>
Function* lookup(const char* name) {
  // The forwarders treat a null result as the library or the function being unavailable.
  return curl_library().symbol<Function>(name);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  // Each forwarder resolves its function once and keeps it in a static; a failed lookup is kept
  // too, so later calls fail the same way without looking again.
  static auto* const real = lookup<decltype(::curl_global_init)>("curl_global_init");
  // Without the library, each forwarder returns a failure value of its own return type:
  // CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR, a null pointer, or nothing for void functions.
  if (!real) return CURLE_FAILED_INIT;
  return real(flags);
}

CURL* curl_easy_init() {
  static auto* const real = lookup<decltype(::curl_easy_init)>("curl_easy_init");
  if (!real) return nullptr;
  return real();
}

void curl_easy_cleanup(CURL* handle) {
  static auto* const real = lookup<decltype(::curl_easy_cleanup)>("curl_easy_cleanup");
  if (!real) return;
  real(handle);
}

void curl_easy_reset(CURL* handle) {
  static auto* const real = lookup<decltype(::curl_easy_reset)>("curl_easy_reset");
  if (!real) return;
  real(handle);
}

// The one argument's type follows from the option's number, as the library reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static auto* const real = lookup<decltype(::curl_easy_setopt)>("curl_easy_setopt");
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // libcurl numbers each option from the base of its argument type (long from 0, object pointer
  // from 10000, function pointer from 20000, off_t from 30000, blob from 40000), so the range
  // decides what to read: CURLOPT_URL, 10002, is read as a pointer. Reading the wrong type from
  // the list is undefined behaviour.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = real(handle, option, va_arg(args, void*));  // objects, strings and functions
  } else if (option < CURLOPTTYPE_BLOB) {
    // curl_off_t can be wider than long, so it is read as its own type.
    rc = real(handle, option, va_arg(args, curl_off_t));
  } else {
    // Blob options take a pointer to a curl_blob.
    rc = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every answer is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static auto* const real = lookup<decltype(::curl_easy_getinfo)>("curl_easy_getinfo");
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // One pointer is taken from the list and passed on unchanged.
  void* out = va_arg(args, void*);
  va_end(args);
  return real(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
  static auto* const real = lookup<decltype(::curl_easy_perform)>("curl_easy_perform");
  if (!real) return CURLE_FAILED_INIT;
  return real(handle);
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
  static auto* const real = lookup<decltype(::curl_easy_pause)>("curl_easy_pause");
  if (!real) return CURLE_FAILED_INIT;
  return real(handle, bitmask);
}

const char* curl_easy_strerror(CURLcode code) {
  static auto* const real = lookup<decltype(::curl_easy_strerror)>("curl_easy_strerror");
  // A fixed message instead of a null pointer, so callers can print the result directly.
  if (!real) return "libcurl is not available";
  return real(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  static auto* const real = lookup<decltype(::curl_slist_append)>("curl_slist_append");
  if (!real) return nullptr;
  return real(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  static auto* const real = lookup<decltype(::curl_slist_free_all)>("curl_slist_free_all");
  if (!real) return;
  real(list);
}

CURLM* curl_multi_init() {
  static auto* const real = lookup<decltype(::curl_multi_init)>("curl_multi_init");
  if (!real) return nullptr;
  return real();
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  static auto* const real = lookup<decltype(::curl_multi_add_handle)>("curl_multi_add_handle");
  if (!real) return CURLM_INTERNAL_ERROR;
  return real(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  static auto* const real = lookup<decltype(::curl_multi_remove_handle)>("curl_multi_remove_handle");
  if (!real) return CURLM_INTERNAL_ERROR;
  return real(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  static auto* const real = lookup<decltype(::curl_multi_perform)>("curl_multi_perform");
  if (!real) return CURLM_INTERNAL_ERROR;
  return real(multi, running);
}

// The extra descriptors and the timeout pass through unchanged.
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  static auto* const real = lookup<decltype(::curl_multi_poll)>("curl_multi_poll");
  if (!real) return CURLM_INTERNAL_ERROR;
  return real(multi, extra, count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  static auto* const real = lookup<decltype(::curl_multi_info_read)>("curl_multi_info_read");
  if (!real) return nullptr;
  return real(multi, left);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  static auto* const real = lookup<decltype(::curl_multi_cleanup)>("curl_multi_cleanup");
  if (!real) return CURLM_INTERNAL_ERROR;
  return real(multi);
}

}  // extern "C"
