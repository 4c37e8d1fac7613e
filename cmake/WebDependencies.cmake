# The header-only libraries of the desktop build, taken from Debian's packages
# for the web build too. Only their own folders are put on the include path:
# the rest of /usr/include is the host's C library, not emscripten's.
set(casting_web_headers ${CMAKE_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${casting_web_headers})
foreach(dir glm nlohmann CLI)
    if(NOT EXISTS /usr/include/${dir})
        message(FATAL_ERROR "web build: /usr/include/${dir} is missing (run scripts/setup.sh)")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${casting_web_headers}/${dir} SYMBOLIC)
endforeach()

add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm SYSTEM INTERFACE ${casting_web_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${casting_web_headers})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${casting_web_headers})

# The standard library gaps of emscripten 3.1.6 (<coroutine>, floating-point
# <charconv>) are filled by the headers in src/web/compat, ahead of its own.
target_include_directories(casting_options SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/src/web/compat)
# The game reports its errors with exceptions.
target_compile_options(casting_options INTERFACE -fexceptions -Wno-deprecated-experimental-coroutine)
target_link_options(casting_options INTERFACE -fexceptions)
# The optimiser runs node scripts that need Debian's acorn.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
