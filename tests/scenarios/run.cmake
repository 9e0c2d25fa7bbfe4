# Runs one pelhost scenario and checks what it left behind.
#
#   cmake -DPELHOST=... -DAPP=pelmend|pelmend64 -DNAME=... -DSOURCE=tests/scenarios
#         -DWORK=... -DSETTINGS=... -DSETTINGS_SHOWN=... [-DEMULATOR=wine]
#         [-DLINUX_WORK=...] -P run.cmake
#
# The scenario's script SOURCE/NAME.pelhost (with @APP@ standing for the
# plug-in's name) runs on a fresh copy of SOURCE/data in WORK/files, with no
# settings file: SETTINGS is the folder that holds the plug-in's settings
# folder PelMend (XDG_CONFIG_HOME on Linux, %APPDATA% under wine), which the
# program names SETTINGS_SHOWN. The result is
# WORK/result.txt: the exit status, what pelhost printed, every file of
# WORK/files with its size and SHA-256 and which file of data it equals when
# it does, and the settings file's text (its creation time left out). The result must equal
# SOURCE/expected/APP/NAME.txt; PELMEND_SCENARIO_UPDATE=1 in the environment
# writes that file instead (Linux only, never under wine).
#
# With LINUX_WORK (the same scenario's work folder of the Linux build), every
# result file must also equal the Linux run's byte for byte.
cmake_minimum_required(VERSION 3.20)

foreach(v PELHOST APP NAME SOURCE WORK SETTINGS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run.cmake: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK} ${SETTINGS}/PelMend)
file(MAKE_DIRECTORY ${WORK}/files ${SETTINGS})
file(COPY ${SOURCE}/data/ DESTINATION ${WORK}/files)
file(READ ${SOURCE}/${NAME}.pelhost script)
string(REPLACE "@APP@" "${APP}" script "${script}")
file(WRITE ${WORK}/files/script.pelhost "${script}")

execute_process(
  COMMAND ${EMULATOR} ${PELHOST} design.json script.pelhost
  WORKING_DIRECTORY ${WORK}/files
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
  INPUT_FILE /dev/null)
file(REMOVE ${WORK}/files/script.pelhost)

# What pelhost printed, the same on both systems: no carriage returns, and the
# settings file named by its place in the settings folder.
set(printed "${out}${err}")
string(REPLACE "\r" "" printed "${printed}")
string(REPLACE "${SETTINGS_SHOWN}" "<settings>" printed "${printed}")
string(REPLACE "<settings>\\PelMend\\PelMend.ini" "<settings>/PelMend/PelMend.ini" printed "${printed}")

# Every file left behind, and which given file it equals.
file(GLOB_RECURSE given RELATIVE ${SOURCE}/data ${SOURCE}/data/*)
set(given_hashes "")
foreach(f ${given})
  file(SHA256 ${SOURCE}/data/${f} h)
  list(APPEND given_hashes "${h}=${f}")
endforeach()
set(files "")
foreach(folder files settings)
  set(root ${WORK}/files)
  if(folder STREQUAL "settings")
    set(root ${SETTINGS}/PelMend)
  endif()
  file(GLOB_RECURSE left RELATIVE ${root} ${root}/*)
  list(SORT left)
  foreach(f ${left})
    if(folder STREQUAL "settings")
      # It carries the time it was made: its text follows, without that.
      string(APPEND files "${folder}/${f}  (its text below)\n")
      continue()
    endif()
    file(SHA256 ${root}/${f} h)
    file(SIZE ${root}/${f} size)
    set(same "")
    foreach(pair ${given_hashes})
      if(pair MATCHES "^${h}=(.*)$")
        set(same "  = ${CMAKE_MATCH_1} as given")
        break()
      endif()
    endforeach()
    string(APPEND files "${folder}/${f}  ${size} bytes  ${h}${same}\n")
  endforeach()
endforeach()

# The settings file's text, which the tests read as text.
set(settings_text "")
if(EXISTS ${SETTINGS}/PelMend/PelMend.ini)
  file(READ ${SETTINGS}/PelMend/PelMend.ini settings_text)
  string(REPLACE "\r" "<CR>" settings_text "${settings_text}")
  string(REGEX REPLACE "Date created=[^\n<]*" "Date created=<when it was made>" settings_text "${settings_text}")
endif()

set(result "exit status ${status}\n== pelhost printed\n${printed}== files\n${files}== settings file\n${settings_text}")
file(WRITE ${WORK}/result.txt "${result}")

set(expected ${SOURCE}/expected/${APP}/${NAME}.txt)
if("$ENV{PELMEND_SCENARIO_UPDATE}" STREQUAL "1" AND NOT EMULATOR)
  file(WRITE ${expected} "${result}")
  message(STATUS "scenario ${NAME} (${APP}): wrote ${expected}")
elseif(NOT EXISTS ${expected})
  message(FATAL_ERROR "scenario ${NAME} (${APP}): no expected result ${expected}; "
                      "run the Linux test with PELMEND_SCENARIO_UPDATE=1 to write it")
else()
  execute_process(COMMAND diff -u ${expected} ${WORK}/result.txt RESULT_VARIABLE differs OUTPUT_VARIABLE diff)
  if(differs)
    message(FATAL_ERROR "scenario ${NAME} (${APP}): the result differs from ${expected}:\n${diff}")
  endif()
endif()

# Against the Linux run of the same script, file by file.
if(LINUX_WORK)
  if(NOT EXISTS ${LINUX_WORK}/result.txt)
    message(FATAL_ERROR "scenario ${NAME} (${APP}): no Linux run in ${LINUX_WORK} (make linux test first)")
  endif()
  file(GLOB_RECURSE ours RELATIVE ${WORK}/files ${WORK}/files/*)
  file(GLOB_RECURSE theirs RELATIVE ${LINUX_WORK}/files ${LINUX_WORK}/files/*)
  list(SORT ours)
  list(SORT theirs)
  if(NOT ours STREQUAL theirs)
    message(FATAL_ERROR "scenario ${NAME} (${APP}): files here: ${ours}; on Linux: ${theirs}")
  endif()
  foreach(f ${ours})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/files/${f} ${LINUX_WORK}/files/${f}
                    RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "scenario ${NAME} (${APP}): ${f} differs from the Linux run's")
    endif()
  endforeach()
endif()
