// libjxl and its thread pool, opened on first use: the functions the program calls, forwarding to the libraries.
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>

#include "on_demand.hpp"

namespace {

// Looks up `name` in the decoder library and gives null when the library or the symbol is missing.
// Each Function type instantiates its own static Library, so each forwarded function opens the
// soname on its own first call; dlopen hands the already loaded library to the later ones.
template <typename Function>
Function* decoder(const char* name) {
  static vusk::on_demand::Library library(VUSK_JXL_SONAME);
  return library.symbol<Function>(name);
}

// Does the same lookup in the thread-pool library. That library is opened apart from the decoder
// library, so one can be present while the other is not.
template <typename Function>
Function* threads(const char* name) {
  static vusk::on_demand::Library library(VUSK_JXL_THREADS_SONAME);
  return library.symbol<Function>(name);
}

}  // namespace

extern "C" {

JxlDecoder* JxlDecoderCreate(const JxlMemoryManager* memory_manager) {
  // The address is resolved on the first call only. A function-local static is initialised once
  // even when threads race, and a null result stays null for the life of the process.
  static auto* const real = decoder<decltype(::JxlDecoderCreate)>("JxlDecoderCreate");
  if (!real) return nullptr;
  return real(memory_manager);
}

void JxlDecoderDestroy(JxlDecoder* dec) {
  static auto* const real = decoder<decltype(::JxlDecoderDestroy)>("JxlDecoderDestroy");
  // Without the library, JxlDecoderCreate gives only null, so no decoder made through it reaches
  // here needing release.
  if (!real) return;
  real(dec);
}

JxlDecoderStatus JxlDecoderSetParallelRunner(JxlDecoder* dec, JxlParallelRunner runner, void* runner_opaque) {
  static auto* const real = decoder<decltype(::JxlDecoderSetParallelRunner)>("JxlDecoderSetParallelRunner");
  // JXL_DEC_ERROR is the decoder's general failure status, so every status-returning decoder call
  // fails the same way when the library is absent.
  if (!real) return JXL_DEC_ERROR;
  return real(dec, runner, runner_opaque);
}

JxlDecoderStatus JxlDecoderSubscribeEvents(JxlDecoder* dec, int events_wanted) {
  static auto* const real = decoder<decltype(::JxlDecoderSubscribeEvents)>("JxlDecoderSubscribeEvents");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, events_wanted);
}

JxlDecoderStatus JxlDecoderSetInput(JxlDecoder* dec, const uint8_t* data, size_t size) {
  static auto* const real = decoder<decltype(::JxlDecoderSetInput)>("JxlDecoderSetInput");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, data, size);
}

void JxlDecoderCloseInput(JxlDecoder* dec) {
  static auto* const real = decoder<decltype(::JxlDecoderCloseInput)>("JxlDecoderCloseInput");
  if (!real) return;
  real(dec);
}

JxlDecoderStatus JxlDecoderProcessInput(JxlDecoder* dec) {
  static auto* const real = decoder<decltype(::JxlDecoderProcessInput)>("JxlDecoderProcessInput");
  // A caller looping on ProcessInput gets an error on the first call instead of an event.
  if (!real) return JXL_DEC_ERROR;
  return real(dec);
}

JxlDecoderStatus JxlDecoderGetBasicInfo(const JxlDecoder* dec, JxlBasicInfo* info) {
  static auto* const real = decoder<decltype(::JxlDecoderGetBasicInfo)>("JxlDecoderGetBasicInfo");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, info);
}

JxlDecoderStatus JxlDecoderSetPreferredColorProfile(JxlDecoder* dec, const JxlColorEncoding* color_encoding) {
  static auto* const real =
      decoder<decltype(::JxlDecoderSetPreferredColorProfile)>("JxlDecoderSetPreferredColorProfile");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, color_encoding);
}

JxlDecoderStatus JxlDecoderImageOutBufferSize(const JxlDecoder* dec, const JxlPixelFormat* format, size_t* size) {
  static auto* const real = decoder<decltype(::JxlDecoderImageOutBufferSize)>("JxlDecoderImageOutBufferSize");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, format, size);
}

JxlDecoderStatus JxlDecoderSetImageOutBuffer(JxlDecoder* dec, const JxlPixelFormat* format, void* buffer,
                                             size_t size) {
  static auto* const real = decoder<decltype(::JxlDecoderSetImageOutBuffer)>("JxlDecoderSetImageOutBuffer");
  if (!real) return JXL_DEC_ERROR;
  return real(dec, format, buffer, size);
}

void JxlColorEncodingSetToSRGB(JxlColorEncoding* color_encoding, JXL_BOOL is_gray) {
  static auto* const real = decoder<decltype(::JxlColorEncodingSetToSRGB)>("JxlColorEncodingSetToSRGB");
  // With the library missing, the struct is left exactly as the caller passed it.
  if (!real) return;
  real(color_encoding, is_gray);
}

// The void* returned here is the `runner_opaque` that the other runner functions take. It is null
// when the threads library is missing.
void* JxlResizableParallelRunnerCreate(const JxlMemoryManager* memory_manager) {
  static auto* const real = threads<decltype(::JxlResizableParallelRunnerCreate)>("JxlResizableParallelRunnerCreate");
  if (!real) return nullptr;
  return real(memory_manager);
}

void JxlResizableParallelRunnerDestroy(void* runner_opaque) {
  static auto* const real =
      threads<decltype(::JxlResizableParallelRunnerDestroy)>("JxlResizableParallelRunnerDestroy");
  if (!real) return;
  real(runner_opaque);
}

// When this function is handed to JxlDecoderSetParallelRunner, every parallel section the decoder
// runs comes through this forwarder.
JxlParallelRetCode JxlResizableParallelRunner(void* runner_opaque, void* jpegxl_opaque, JxlParallelRunInit init,
                                              JxlParallelRunFunction func, uint32_t start_range, uint32_t end_range) {
  static auto* const real = threads<decltype(::JxlResizableParallelRunner)>("JxlResizableParallelRunner");
  // The decoder reads any nonzero JxlParallelRetCode as a failed run, and -1 is one.
  if (!real) return -1;
  return real(runner_opaque, jpegxl_opaque, init, func, start_range, end_range);
}

void JxlResizableParallelRunnerSetThreads(void* runner_opaque, size_t num_threads) {
  static auto* const real =
      threads<decltype(::JxlResizableParallelRunnerSetThreads)>("JxlResizableParallelRunnerSetThreads");
  // The runner state from Create is null without the library, and nothing here touches it.
  if (!real) return;
  real(runner_opaque, num_threads);
}

uint32_t JxlResizableParallelRunnerSuggestThreads(uint64_t xsize, uint64_t ysize) {
  static auto* const real =
      threads<decltype(::JxlResizableParallelRunnerSuggestThreads)>("JxlResizableParallelRunnerSuggestThreads");
  // Returning one keeps a thread count taken from this positive when the library is absent.
  if (!real) return 1;
  return real(xsize, ysize);
}

}  // extern "C"
