# A tree configured with BRASK_FUZZ_AFL=ON is instrumented for AFL++ campaigns (make fuzz).
# GCC marks every basic block with -fsanitize-coverage=trace-pc; fuzz/driver/afl_edges.cpp
# turns those marks into AFL++'s coverage map, which AFL++'s runtime shares with afl-fuzz. Every
# program of the tree links both, since every object is instrumented; only the fuzz targets'
# campaign programs also link AFL++'s driver (fuzz/CMakeLists.txt).
find_file(BRASK_AFL_DRIVER libAFLDriver.a PATHS /usr/lib/afl /usr/local/lib/afl NO_DEFAULT_PATH)
find_file(BRASK_AFL_RUNTIME afl-compiler-rt.o PATHS /usr/lib/afl /usr/local/lib/afl NO_DEFAULT_PATH)
if(NOT BRASK_AFL_DRIVER OR NOT BRASK_AFL_RUNTIME)
  message(FATAL_ERROR "BRASK_FUZZ_AFL needs AFL++ (the Debian package afl++)")
endif()
add_compile_options(-fsanitize-coverage=trace-pc)
# One archive with both, so that each program takes them once however many libraries name it.
add_library(brask_afl_edges STATIC ${PROJECT_SOURCE_DIR}/fuzz/driver/afl_edges.cpp
            ${BRASK_AFL_RUNTIME})
link_libraries(brask_afl_edges)
