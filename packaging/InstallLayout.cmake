# Runs when trq2 is installed (cmake --install, and cpack, which installs
# with the prefix /usr): lays out the setup beside the programs, the manual
# pages and TRQ.DOC.
#
# The files of packaging/root are those of the Debian package, at their
# paths in it. For any other prefix, each of them, and each path of this
# layout in the texts installed here, moves under the prefix: /usr/X becomes
# PREFIX/X, and /etc/X, /var/X and /lib/X become PREFIX/etc/X, PREFIX/var/X
# and PREFIX/lib/X. A path of the layout is one whose last part but those
# after it begins with "trq2" (/etc/trq2/TRQ.CFG, /usr/bin/trq2-check,
# /lib/systemd/system/binkd.service.d/trq2.conf); other paths, such as
# binkd's /etc/binkd/binkd.cfg, stay.
#
# The configuration (the files under /etc) is installed only where there is
# none yet, so that installing again keeps the sysop's edits.
#
# Set by the install rule: TRQ2_SOURCE_DIR.

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

string(REGEX REPLACE "/+$" "" trq2_prefix "${CMAKE_INSTALL_PREFIX}")
set(trq2_root "${TRQ2_SOURCE_DIR}/packaging/root")
set(trq2_destdir "$ENV{DESTDIR}")
# The files of packaging/root that are programs.
set(trq2_programs etc/trq2/trq2-binkd usr/lib/trq2/prepare-dirs usr/lib/trq2/reindex)

# The path of the layout PATH for this prefix, into the variable OUT.
macro(trq2_path out path)
  if(trq2_prefix STREQUAL "/usr")
    set(${out} "${path}")
  elseif("${path}" MATCHES "^/usr(/.*)$")
    set(${out} "${trq2_prefix}${CMAKE_MATCH_1}")
  else()
    set(${out} "${trq2_prefix}${path}")
  endif()
endmacro()

# The paths of the layout in the text of the variable VAR, for this prefix.
macro(trq2_text var)
  if(NOT trq2_prefix STREQUAL "/usr")
    # A path begins after a character that no path holds, nor the mark of
    # a path already moved; the leading line feed stands for the start of
    # the text.
    set(trq2_guard "([^A-Za-z0-9._/@])")
    set(trq2_tail "(([A-Za-z0-9._-]+/)*trq2)")
    string(REGEX REPLACE "${trq2_guard}/usr/${trq2_tail}" "\\1@TRQ2_PREFIX@/\\2"
      ${var} "\n${${var}}")
    string(REGEX REPLACE "${trq2_guard}/(etc|var|lib)/${trq2_tail}" "\\1@TRQ2_PREFIX@/\\2/\\3"
      ${var} "${${var}}")
    string(REPLACE "@TRQ2_PREFIX@" "${trq2_prefix}" ${var} "${${var}}")
    string(SUBSTRING "${${var}}" 1 -1 ${var})
  endif()
endmacro()

# Writes the text of the variable VAR to the layout's path DEST, with the
# mode 755 for a PROGRAM (TRUE) and 644 otherwise.
macro(trq2_write dest var program)
  set(trq2_file "${trq2_destdir}${dest}")
  get_filename_component(trq2_dir "${trq2_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${trq2_dir}")
  message(STATUS "Installing: ${trq2_file}")
  file(WRITE "${trq2_file}" "${${var}}")
  set(trq2_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(${program})
    list(APPEND trq2_mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD "${trq2_file}" PERMISSIONS ${trq2_mode})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
endmacro()

# Writes the text of the variable VAR, compressed with gzip, to DEST.
macro(trq2_write_gzip dest var)
  set(trq2_file "${trq2_destdir}${dest}")
  get_filename_component(trq2_dir "${trq2_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${trq2_dir}")
  message(STATUS "Installing: ${trq2_file}")
  file(WRITE "${trq2_file}.txt" "${${var}}")
  execute_process(COMMAND gzip -9n INPUT_FILE "${trq2_file}.txt" OUTPUT_FILE "${trq2_file}"
    RESULT_VARIABLE trq2_result)
  file(REMOVE "${trq2_file}.txt")
  if(NOT trq2_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${trq2_file}")
  endif()
  file(CHMOD "${trq2_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
endmacro()

# A symbolic link LINK to TARGET, both paths of the layout for this prefix:
# relative where both lie under the same top directory, absolute otherwise.
macro(trq2_link link target)
  get_filename_component(trq2_dir "${link}" DIRECTORY)
  string(REGEX MATCH "^/[^/]*" trq2_top_link "${link}")
  string(REGEX MATCH "^/[^/]*" trq2_top_target "${target}")
  if(trq2_top_link STREQUAL trq2_top_target)
    file(RELATIVE_PATH trq2_points_to "${trq2_dir}" "${target}")
  else()
    set(trq2_points_to "${target}")
  endif()
  file(MAKE_DIRECTORY "${trq2_destdir}${trq2_dir}")
  message(STATUS "Installing: ${trq2_destdir}${link} -> ${trq2_points_to}")
  file(CREATE_LINK "${trq2_points_to}" "${trq2_destdir}${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endmacro()

# The files of the setup.
file(GLOB_RECURSE trq2_files RELATIVE "${trq2_root}" LIST_DIRECTORIES false "${trq2_root}/*")
list(SORT trq2_files)
foreach(trq2_rel IN LISTS trq2_files)
  trq2_path(trq2_dest "/${trq2_rel}")
  if(trq2_rel MATCHES "^etc/" AND EXISTS "${trq2_destdir}${trq2_dest}")
    message(STATUS "Kept: ${trq2_destdir}${trq2_dest} (the configuration in place)")
    continue()
  endif()
  file(READ "${trq2_root}/${trq2_rel}" trq2_content)
  trq2_text(trq2_content)
  if(trq2_rel IN_LIST trq2_programs)
    trq2_write("${trq2_dest}" trq2_content TRUE)
  else()
    trq2_write("${trq2_dest}" trq2_content FALSE)
  endif()
endforeach()

# The manual pages, TRQ.DOC and the package's changelog.
foreach(trq2_page trq2 trq2-filebase trq2-check)
  file(READ "${TRQ2_SOURCE_DIR}/docs/${trq2_page}.1" trq2_content)
  trq2_text(trq2_content)
  trq2_path(trq2_dest "/usr/share/man/man1/${trq2_page}.1.gz")
  trq2_write_gzip("${trq2_dest}" trq2_content)
endforeach()
file(READ "${TRQ2_SOURCE_DIR}/docs/TRQ.DOC" trq2_content)
trq2_text(trq2_content)
trq2_path(trq2_doc "/usr/share/trq2/TRQ.DOC")
trq2_write("${trq2_doc}" trq2_content FALSE)
file(READ "${TRQ2_SOURCE_DIR}/packaging/debian/changelog" trq2_content)
trq2_path(trq2_dest "/usr/share/doc/trq2/changelog.gz")
trq2_write_gzip("${trq2_dest}" trq2_content)

# The program directory: trq2 started as /var/lib/trq2/trq2 finds TRQ.CFG
# and TRQ.TPL beside it, and TRQ.DOC, which its usage text names.
trq2_path(trq2_program_dir "/var/lib/trq2")
trq2_path(trq2_program "/usr/bin/trq2")
trq2_path(trq2_config_dir "/etc/trq2")
trq2_link("${trq2_program_dir}/trq2" "${trq2_program}")
trq2_link("${trq2_program_dir}/TRQ.CFG" "${trq2_config_dir}/TRQ.CFG")
trq2_link("${trq2_program_dir}/TRQ.TPL" "${trq2_config_dir}/TRQ.TPL")
trq2_link("${trq2_program_dir}/TRQ.DOC" "${trq2_doc}")

cmake_policy(POP)
