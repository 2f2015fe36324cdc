# What `cmake --install` puts into a prefix, and the Debian package CPack makes of it:
# the core as one library, libvarlo, static and shared, made of every portable layer's
# objects; the reader's headers (VARLO_PUBLIC_HEADERS) under include/varlo/ in their layer
# folders; a CMake package (find_package(VarLo) gives VarLo::varlo and VarLo::varlo_static)
# and varlo.pc; the varlo program and its man page. lib/ is not part of libvarlo: it stands
# on HDF5, zlib, FFTW and nlohmann json, which a program that only reads AGE files would
# then have to carry.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every layer but plugin/, whose headers are the DLL's ABI and nothing a program links.
set(VARLO_PORTABLE_LAYERS ${VARLO_LAYERS})
list(REMOVE_ITEM VARLO_PORTABLE_LAYERS plugin)

set(VARLO_CORE_OBJECTS "")
foreach(layer ${VARLO_PORTABLE_LAYERS})
  list(APPEND VARLO_CORE_OBJECTS $<TARGET_OBJECTS:varlo_${layer}>)
endforeach()

# The layers compile as position-independent code, so one set of objects serves both.
add_library(varlo_static STATIC ${VARLO_CORE_OBJECTS})
add_library(varlo_shared SHARED ${VARLO_CORE_OBJECTS})
foreach(target varlo_static varlo_shared)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME varlo LINKER_LANGUAGE CXX)
  # The headers use std::span and other C++20; a consumer compiles as C++20 too.
  target_compile_features(${target} INTERFACE cxx_std_20)
  # The headers name each other as "age/age_header.hpp", a consumer names them as
  # <varlo/age/age_header.hpp>: both roots are searched.
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/varlo>)
endforeach()
set_target_properties(varlo_static PROPERTIES EXPORT_NAME varlo_static)
set_target_properties(varlo_shared PROPERTIES
  EXPORT_NAME varlo
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
# A layer's object missing from the list would leave a symbol undefined: fail the link.
target_link_options(varlo_shared PRIVATE -Wl,--no-undefined)

install(TARGETS varlo_static varlo_shared EXPORT VarLoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a program includes: the reader's, convert/age_file.hpp, and those it includes,
# and nothing more. Every other header (the conversion kernels, the platform's file access,
# the writer, the batch) stays the core's own, free to change without a consumer noticing.
# A header added to a layer is private until it is named here. scripts/test.d/57-install
# reads this list from the build and checks that it is exactly the reader's include closure.
set(VARLO_PUBLIC_HEADERS
  bytes/byte_fields.hpp bytes/le_bytes.hpp
  record/record_header.hpp
  age/age_header.hpp
  convert/age_file.hpp convert/byte_source.hpp convert/sample_scale.hpp)
foreach(header ${VARLO_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varlo/${folder})
endforeach()
list(JOIN VARLO_PUBLIC_HEADERS "\n" VARLO_PUBLIC_HEADER_LINES)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/public_headers.txt
  CONTENT "${VARLO_PUBLIC_HEADER_LINES}\n" @ONLY)

set(VARLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VarLo)
install(EXPORT VarLoTargets NAMESPACE VarLo:: DESTINATION ${VARLO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarLoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VarLoConfig.cmake INSTALL_DESTINATION ${VARLO_CMAKE_DIR})
# A newer minor version, patch or tweak serves a consumer that asked for an older one.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarLoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarLoConfig.cmake ${PROJECT_BINARY_DIR}/VarLoConfigVersion.cmake
  DESTINATION ${VARLO_CMAKE_DIR})

# varlo.pc finds the prefix from its own place, so the same file serves /usr and any
# prefix given to `cmake --install --prefix`.
file(RELATIVE_PATH VARLO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VARLO_PC_TO_PREFIX "${VARLO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/varlo.pc.in ${PROJECT_BINARY_DIR}/varlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS varlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages are the program's own --help and --version: varlo.1 the tool's, with the
# exit status and the commands added, and varlo-COMMAND.1 each command's, with its examples
# and exit status from its --help (cmake/man_page.cmake).
find_program(VARLO_HELP2MAN help2man REQUIRED)
set(VARLO_COMMANDS info scan plot convert synth)
set(VARLO_MAN_PAGE ${PROJECT_BINARY_DIR}/varlo.1)
add_custom_command(OUTPUT ${VARLO_MAN_PAGE}
  COMMAND ${VARLO_HELP2MAN} --no-info --section=1
          "--name=inspect, survey, plot, convert and synthesize AGE files"
          --include=${PROJECT_SOURCE_DIR}/tools/varlo/varlo.h2m
          --output=${VARLO_MAN_PAGE} $<TARGET_FILE:varlo>
  DEPENDS varlo ${PROJECT_SOURCE_DIR}/tools/varlo/varlo.h2m
  COMMENT "Writing the varlo man page"
  VERBATIM)
set(VARLO_MAN_PAGES ${VARLO_MAN_PAGE})
foreach(command ${VARLO_COMMANDS})
  set(page ${PROJECT_BINARY_DIR}/man/varlo-${command}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DVARLO=$<TARGET_FILE:varlo> -DHELP2MAN=${VARLO_HELP2MAN}
            -DCOMMAND=${command} -DINCLUDE=${PROJECT_SOURCE_DIR}/tools/varlo/varlo-command.h2m
            -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS varlo ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
            ${PROJECT_SOURCE_DIR}/tools/varlo/varlo-command.h2m
    COMMENT "Writing the varlo ${command} man page"
    VERBATIM)
  list(APPEND VARLO_MAN_PAGES ${page})
endforeach()
add_custom_target(varlo_man_page ALL DEPENDS ${VARLO_MAN_PAGES})
install(FILES ${VARLO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The guides, as the source tree has them, so that their links between each other hold.
set(VARLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/varlo)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VARLO_DOC_DIR})
file(GLOB VARLO_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${VARLO_DOCS} DESTINATION ${VARLO_DOC_DIR}/docs)

# One Debian package of the same install, under /usr; its dependencies are the shared
# libraries the program and the library link, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varlo)
set(CPACK_PACKAGE_VENDOR VarLo)
set(CPACK_PACKAGE_CONTACT "VarLo maintainers <maintainers@varlo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AGE field recordings: the varlo tool and the core library")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "varlo works with AGE field recordings: info shows a file's header and says why one\n"
  "would be refused, scan lists a whole campaign with each recorder's coverage, its gaps\n"
  "and overlaps, plot draws recordings and their spectrograms, convert writes HDF5, WAV,\n"
  "CSV or record (the host's RecordHeader and float32 frames) files of whole files or\n"
  "windows of them, and synth writes synthetic ones. A man page for each command and the\n"
  "guides in /usr/share/doc/varlo. libvarlo is the core it is built on, static and shared,\n"
  "with its headers, a CMake package and a pkg-config file.")
# All four numbers, as everywhere else (CPack's default leaves out the fourth).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PLplot loads its cairo devices (png, svg, pdf) at run time, which the libraries' own
# dependencies do not show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS plplot-driver-cairo)
# The package ships a shared library: its shlibs file, and ldconfig run on install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
