# One INTERFACE target carries every warning flag and define, so each target
# links the same policy and nothing sets flags on its own.
add_library(cvn_build_policy INTERFACE)

if(MSVC)
    target_compile_options(cvn_build_policy INTERFACE /W4 /permissive- /utf-8)
    if(CVN_WERROR)
        target_compile_options(cvn_build_policy INTERFACE /WX)
    endif()
else()
    target_compile_options(cvn_build_policy INTERFACE -Wall -Wextra -Wpedantic -Wold-style-cast
        # Aggregates with member defaults are initialised partly on purpose.
        -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # GCC 12 at -O2 and above reports overlapping copies inside libstdc++'s own string concatenation
        # (GCC bug 105329): a false alarm that would fail every optimised build.
        target_compile_options(cvn_build_policy INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
    endif()
    if(CVN_WERROR)
        target_compile_options(cvn_build_policy INTERFACE -Werror)
    endif()
endif()

if(WIN32)
    target_compile_definitions(cvn_build_policy INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
endif()

target_compile_definitions(cvn_build_policy INTERFACE
    QT_NO_KEYWORDS QT_NO_FOREACH
    CVN_VERSION="${PROJECT_VERSION}")

# The program's own code spells every text's encoding; tests may use plain
# literals in their case tables.
add_library(cvn_strict_qt INTERFACE)
target_compile_definitions(cvn_strict_qt INTERFACE QT_NO_CAST_FROM_ASCII)

if(CVN_FUZZ)
    # Every library the harnesses link is instrumented, so the fuzzer sees the coverage of the readers.
    target_compile_options(cvn_build_policy INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(CVN_SANITIZE)
    if(MSVC)
        target_compile_options(cvn_build_policy INTERFACE /fsanitize=address)
    else()
        target_compile_options(cvn_build_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                          -fno-sanitize-recover=undefined)
        target_link_options(cvn_build_policy INTERFACE -fsanitize=address,undefined)
    endif()
endif()
