# Copies one drawn icon into the page, with a message that says how to make it
# when the release build has not drawn it.
if(NOT EXISTS "${FROM}")
    message(FATAL_ERROR "the page's icon ${FROM} is missing: build the release preset first "
                        "(cmake --build --preset release --target casting_icons)")
endif()
file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
