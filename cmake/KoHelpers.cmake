# Shared build settings of ko's own targets.

# Warnings are errors in our own code (not in third-party headers).
function(ko_set_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Werror>
    $<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings -Xcompiler=-Wall,-Wextra>)
endfunction()

# Device code is written once as .cu. On the cpu back end GCC compiles it as C++ against
# cudacpu; -ffp-contract=off keeps the compiler from fusing what the code does not fuse
# itself, so both back ends give the same bits.
# On the cuda back end --fmad=false does the same for nvcc's device code, and the host C++ of
# the target gets -ffp-contract=off on both. ptxas reports every kernel's registers, shared
# memory and stack frame (-v), which scripts/check-cuda-kernels checks in CI.
# Kernels run on cudacpu's fiber stacks, which have a guard gap below them; stack-clash probes
# make a frame too large for the stack fault in that gap rather than write past it.
# cudacpu runs a row of a block's threads as one loop with the kernel inlined; GCC vectorises
# that loop only after splitting it on the conditions that are the same for the whole row
# (unswitching), which its default limits allow only for the smallest kernels. Unswitching
# duplicates code and changes no operation.
function(ko_device_sources target)
  if(KO_GPU_BACKEND STREQUAL "cpu")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_OPTIONS -fstack-clash-protection
      $<$<CXX_COMPILER_ID:GNU>:--param=max-unswitch-insns=1000>
      $<$<CXX_COMPILER_ID:GNU>:--param=max-unswitch-level=10>)
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>
    $<$<COMPILE_LANGUAGE:CUDA>:--fmad=false -Xcompiler=-ffp-contract=off -Xptxas=-v>)
  target_sources(${target} PRIVATE ${ARGN})
endfunction()

# Diagnostics name sources relative to the project root (koGpu/src/gpubuffer.cu), whatever
# the checkout's path.
function(ko_relative_file_names target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)
endfunction()

# ko_install_library(target): the shared library (libX.so.0 and libX.so.0.1.0) goes to the
# runtime package, its .so link to the development package, with the exported CMake target.
function(ko_install_library target)
  install(TARGETS ${target} EXPORT koTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endfunction()

# ko_add_test_executable(name [OWN_MAIN] sources...): a GoogleTest program under CTest.
# OWN_MAIN leaves main() to the sources (the Qt tests start their application there).
function(ko_add_test_executable name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  ko_set_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
endfunction()

if(KO_SANITIZE)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=address,undefined>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-omit-frame-pointer>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize-recover=undefined>)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KO_TSAN)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=thread>)
  add_link_options(-fsanitize=thread)
endif()

# Thrust on the cpu back end: Debian's headers with TBB as the device system. The thread
# sanitizer cannot see how TBB's scheduler (a library built without it) orders the work that
# Thrust's templates hand it, so in that build Thrust runs its algorithms on the calling thread;
# cudacpu's own use of TBB is annotated (cudacpu/src/parallel.cpp).
if(KO_GPU_BACKEND STREQUAL "cpu" AND NOT TARGET ko_thrust)
  find_package(TBB REQUIRED)
  add_library(ko_thrust INTERFACE)
  if(KO_TSAN)
    set(ko_thrust_device THRUST_DEVICE_SYSTEM_CPP)
  else()
    set(ko_thrust_device THRUST_DEVICE_SYSTEM_TBB)
  endif()
  target_compile_definitions(ko_thrust INTERFACE
    THRUST_DEVICE_SYSTEM=${ko_thrust_device} THRUST_HOST_SYSTEM=THRUST_HOST_SYSTEM_CPP)
  target_link_libraries(ko_thrust INTERFACE TBB::tbb)
  if(KO_SANITIZE)
    # Thrust 1.17 dispatches through a dereferenced null pointer (thrust::reference). The
    # sanitizer reports it causes are suppressed by file in cmake/ubsan.supp, which needs the
    # null check to be recoverable in code that includes Thrust; our own null faults still halt.
    target_compile_options(ko_thrust INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fsanitize-recover=null>)
  endif()
elseif(NOT TARGET ko_thrust)
  add_library(ko_thrust INTERFACE)
endif()

# koGpu and koImaging each export their own NvOptimusEnablementCuda, as the driver expects;
# AddressSanitizer (of the sanitizer and the fuzz builds) would take the two definitions for an
# ODR violation.
function(ko_optimus_switch source)
  if(KO_SANITIZE OR KO_FUZZ)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=address")
  endif()
endfunction()
