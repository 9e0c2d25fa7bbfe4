# The user manual, ZazOziri8.pdf ("PelMend" "v8.pdf"), written with cairo from
# docs/manual/manual.md at build time and put beside the plug-in, where the
# help command and the help buttons open it at the named destinations of its
# sections. Built by the Linux build; a cross build has no runnable generator.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo-pdf)
  add_executable(pelmanual ${CMAKE_CURRENT_LIST_DIR}/pelmanual.cpp)
  target_link_libraries(pelmanual PRIVATE pel_warnings PkgConfig::CAIRO)
  set(PELMEND_MANUAL ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/ZazOziri8.pdf)
  add_custom_command(OUTPUT ${PELMEND_MANUAL}
    # A build tool that ends at once: in the sanitizer build the font caches
    # cairo leaves to the end of the process are no leak worth failing the build.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:pelmanual> ${CMAKE_CURRENT_LIST_DIR}/manual.md ${PELMEND_MANUAL}
    DEPENDS pelmanual ${CMAKE_CURRENT_LIST_DIR}/manual.md
    COMMENT "User manual ZazOziri8.pdf")
  add_custom_target(pelmend-manual ALL DEPENDS ${PELMEND_MANUAL})
  foreach(build ${PELMEND_BUILDS})
    add_dependencies(${build} pelmend-manual)
  endforeach()
endif()
