# One interface target carries the project's warning and sanitizer flags so that
# every target of ours gets the same ones and no imported target is touched.
add_library(casting_options INTERFACE)
add_library(casting::options ALIAS casting_options)

target_compile_options(casting_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
# -Wnull-dereference is left out: at -O2 it reports false positives inside
# libstdc++ stream code. g++ 12's -Wrestrict misfires on inlined
# std::string assignments when optimising, so it is off for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(casting_options INTERFACE -Wno-restrict)
endif()
if(CASTING_WERROR)
    target_compile_options(casting_options INTERFACE -Werror)
endif()

if(CASTING_SANITIZE)
    target_compile_options(casting_options INTERFACE -fsanitize=address,undefined
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(casting_options INTERFACE -fsanitize=address,undefined)
endif()

# Tests and benchmarks carry line tables only in the release and the
# sanitizer builds: backtraces, sanitizer reports and breakpoints by line
# still work, and the full debug info of the test code was a fifth to a third
# of its compile time (the debug preset keeps all of it).
add_library(casting_test_options INTERFACE)
add_library(casting::test_options ALIAS casting_test_options)
if(CASTING_SANITIZE)
    target_compile_options(casting_test_options INTERFACE -g1)
else()
    target_compile_options(casting_test_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# lld links the big test executables in a quarter of the default linker's
# time; taken when the compiler can use it (Debian's lld package).
if(NOT EMSCRIPTEN)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld CASTING_HAVE_LLD)
    if(CASTING_HAVE_LLD)
        target_link_options(casting_options INTERFACE -fuse-ld=lld)
    endif()
endif()
