# Checks that the dynamic symbol table of LIBRARY defines exactly the
# functions that HEADER declares: the C interface and nothing else.
# Usage: cmake -DLIBRARY=… -DHEADER=… -DNM=nm -P check_exports.cmake
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIBRARY}")
endif()

set(exported "")
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

file(READ ${HEADER} header)
string(REGEX MATCHALL "[a-z_0-9]+\\(" calls "${header}")
set(declared "")
foreach(call IN LISTS calls)
  string(REPLACE "(" "" name "${call}")
  if(name MATCHES "^(quillet_ffi_|ffi_quillet_ffi_)")
    list(APPEND declared "${name}")
  endif()
endforeach()

list(SORT exported)
list(SORT declared)
list(REMOVE_DUPLICATES declared)
list(LENGTH declared count)
if(NOT exported STREQUAL declared)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "exported symbols differ from the header\n"
    "  exported but not declared: ${extra}\n  declared but not exported: ${missing}")
endif()
message(STATUS "${LIBRARY} exports exactly the ${count} functions of the header")
