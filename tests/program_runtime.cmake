# The programs carry none of the C++ exception runtime: no throw, no
# personality routine, no unwinder (programs/runtime_failures.cpp says why).
# One stray reference brings some 50 KiB of it back into every run.
# Run by CTest: cmake -DNM=<nm> -DPROGRAM=<executable> -P program_runtime.cmake
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "[^\n]*(__cxa_throw|__cxa_allocate_exception|__gxx_personality_v0|_Unwind_RaiseException)[^\n]*"
       found "${symbols}")
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "${PROGRAM} links the exception runtime:\n  ${found}")
endif()
