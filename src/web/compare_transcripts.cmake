# Plays the same seeded perfect-bot levels with the desktop program and with
# the WebAssembly build under node, and fails unless the transcripts are the
# same line for line. Each run starts from a fresh save.
foreach(var NODE WEB DESKTOP OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "compare_transcripts: ${var} is not set")
    endif()
endforeach()
if(NOT EXISTS ${DESKTOP})
    message(FATAL_ERROR "compare_transcripts: no desktop program at ${DESKTOP}; build the release preset first")
endif()

# Two levels each: the second starts only once the first one's score window is
# up, so the run goes through it.
set(args play --headless --bot perfect --levels-to-play 2 --transcript -)
# seed:level; no level is the play button on a fresh save (the tutorials).
foreach(case 7 20261224:6 99:17)
    string(REPLACE ":" ";" parts "${case}")
    list(GET parts 0 seed)
    list(LENGTH parts n)
    if(n GREATER 1)
        list(GET parts 1 level)
        list(APPEND args_${seed} ${args} --level ${level})
    else()
        set(args_${seed} ${args})
    endif()
    set(save ${OUT}/desktop_${seed}.db)
    file(REMOVE ${save})
    execute_process(COMMAND ${DESKTOP} ${args_${seed}} --seed ${seed} --save ${save}
        OUTPUT_VARIABLE desktop RESULT_VARIABLE desktop_status ERROR_VARIABLE desktop_err)
    execute_process(COMMAND ${NODE} ${WEB} ${args_${seed}} --seed ${seed}
        OUTPUT_VARIABLE web RESULT_VARIABLE web_status ERROR_VARIABLE web_err)
    file(WRITE ${OUT}/desktop_${seed}.txt "${desktop}")
    file(WRITE ${OUT}/web_${seed}.txt "${web}")
    if(NOT desktop_status EQUAL 0 OR NOT web_status EQUAL 0)
        message(FATAL_ERROR "seed ${seed}: desktop exited ${desktop_status}, web ${web_status}\n"
                            "desktop: ${desktop_err}\nweb: ${web_err}")
    endif()
    string(REGEX MATCHALL "\"type\":\"level_end\"" ends "${web}")
    list(LENGTH ends ended)
    if(NOT ended EQUAL 2)
        message(FATAL_ERROR "seed ${seed}: the web run ended ${ended} levels, not 2:\n${web}")
    endif()
    if(NOT desktop STREQUAL web)
        execute_process(COMMAND diff ${OUT}/desktop_${seed}.txt ${OUT}/web_${seed}.txt
            OUTPUT_VARIABLE difference)
        message(FATAL_ERROR "seed ${seed}: the transcripts differ:\n${difference}")
    endif()
    string(REGEX MATCHALL "\n" lines "${web}")
    list(LENGTH lines count)
    message(STATUS "seed ${seed}: ${count} transcript lines, the same on both builds")
endforeach()
