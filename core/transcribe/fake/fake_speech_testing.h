// For tests: the fake speech library this process opened as its external
// library, and its script.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "core/transcribe/fake/fake_speech_script.h"
#include "core/transcribe/speech_library.h"

namespace vc::testing {

inline const SpeechLibrary& fake_library() {
  const auto library = external_speech_library();
  if (!library) throw std::runtime_error(transcribe_error_text(library.error()));
  return **library;
}

inline FakeSpeechScript& fake_script() {
  static FakeSpeechScript* script = [] {
    (void)fake_library();
    void* handle = ::dlopen(speech_library_file().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error("the fake speech library is not loaded");
    auto get = reinterpret_cast<FakeSpeechScript* (*)()>(::dlsym(handle, "fake_speech_script"));
    return get();
  }();
  return *script;
}

}  // namespace vc::testing
