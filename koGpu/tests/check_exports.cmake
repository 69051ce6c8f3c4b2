cmake_minimum_required(VERSION 3.25)
# Checks the dynamic symbol table of koGpu: every member of the exported classes and functions is
# there, for every element type, and nothing else of namespace ko (checkCudaCall above all).
#   cmake -DLIBRARY=<path of libkoGpu.so> -P check_exports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(expected
  "NvOptimusEnablementCuda"
  "ko::CudaUtils::selectDevice()"
  "ko::CudaUtils::getGridSize(dim3, int, int)"
  "ko::CudaUtils::divUp(int, int)"
  "ko::CudaUtils::nextPow2(unsigned int)"
  "ko::GpuTimer::GpuTimer()"
  "ko::GpuTimer::~GpuTimer()"
  "ko::GpuTimer::startTimer() const"
  "ko::GpuTimer::stopTimer() const"
  "ko::GpuTimer::elapsed() const")
foreach(type "char" "unsigned char" "short" "unsigned short" "int" "long" "float" "double")
  set(buffer "ko::GpuBuffer<${type}>")
  list(APPEND expected
    "${buffer}::GpuBuffer(int)"
    "${buffer}::~GpuBuffer()"
    "${buffer}::create(int, ${type})"
    "${buffer}::copyTo(${type} const*)"
    "${buffer}::copyFrom(${type}*)"
    "${buffer}::getData() const")
  set(algorithms "ko::GpuAlgorithms<${type}>")
  list(APPEND expected
    "${algorithms}::convolve2D(${type} const*, ${type}*, int, int, float const*, int)"
    "${algorithms}::medianFilter2D(${type} const*, ${type}*, int, int, int)"
    "${algorithms}::medianFilter3D(${type} const*, ${type}*, int, int, int, int)"
    "${algorithms}::minMax(${type} const*, int, ${type}*, ${type}*)"
    "${algorithms}::multiplyScalarAndClamp(${type} const*, ${type}*, int, ${type}, ${type})")
endforeach()

string(REPLACE "\n" ";" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failures "")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST names)
    string(APPEND failures "  missing: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(name MATCHES "^ko::" AND NOT name IN_LIST expected)
    string(APPEND failures "  exported but internal: ${name}\n")
  endif()
  if(name MATCHES "checkCudaCall|cudacpu|^cuda[A-Z]")
    string(APPEND failures "  exported but internal: ${name}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Exported interface of ${LIBRARY}:\n${failures}")
endif()
list(LENGTH expected count)
message(STATUS "${count} exported symbols present, nothing internal exported")
