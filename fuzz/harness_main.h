// The libFuzzer entry points around one function of targets.h (or of the stand-in's or the command line's
// readers), with the language fixed to English so that no message depends on the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#define CVN_FUZZ_TARGET(function)                                                                                      \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        setenv("CVN_LANG", "en", 1);                                                                                   \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        function(std::string_view(reinterpret_cast<const char*>(data), size));                                         \
        return 0;                                                                                                      \
    }
