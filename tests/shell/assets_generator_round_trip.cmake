# Runs zelvoft-assetgen as the build does: twice on the fixture (same output both times) and
# once on a folder that does not exist (a clear failure).
# Arguments: -DGENERATOR=<program> -DFIXTURE=<folder> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE ${WORK_DIR})

function(generate output)
  execute_process(COMMAND ${GENERATOR} ${FIXTURE} ${output} RESULT_VARIABLE exit_code ERROR_VARIABLE errors)
  if(NOT exit_code EQUAL 0)
    message(FATAL_ERROR "zelvoft-assetgen failed (${exit_code}): ${errors}")
  endif()
  foreach(file ${output} ${output}.bin)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "zelvoft-assetgen wrote no ${file}")
    endif()
  endforeach()
endfunction()

set(output ${WORK_DIR}/nested/assets.cpp)
generate(${output})
file(SHA256 ${output} first_source)
file(SHA256 ${output}.bin first_blob)
generate(${output})
file(SHA256 ${output} second_source)
file(SHA256 ${output}.bin second_blob)
if(NOT first_source STREQUAL second_source OR NOT first_blob STREQUAL second_blob)
  message(FATAL_ERROR "zelvoft-assetgen gave different output for the same folder")
endif()

execute_process(COMMAND ${GENERATOR} ${WORK_DIR}/missing ${WORK_DIR}/missing.cpp
  RESULT_VARIABLE exit_code ERROR_VARIABLE errors)
if(exit_code EQUAL 0 OR NOT errors MATCHES "cannot read the front end folder")
  message(FATAL_ERROR "a missing folder was not refused clearly (${exit_code}): ${errors}")
endif()
if(EXISTS ${WORK_DIR}/missing.cpp)
  message(FATAL_ERROR "a failed run left an output behind")
endif()
