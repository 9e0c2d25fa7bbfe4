# Checks that a Windows module exports exactly the names it should, as
# `objdump -p` lists its export table.
#   cmake -DOBJDUMP=... -DMODULE=path/to/X.dll -DEXPECTED="A;B;C" -P exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
# The name pointer table: lines "\t[   N] NAME" after its heading.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(names "")
foreach(row ${rows})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  string(REPLACE ";" " " names "${names}")
  string(REPLACE ";" " " expected "${expected}")
  message(FATAL_ERROR "${MODULE} exports\n  ${names}\nwhere it should export\n  ${expected}")
endif()
