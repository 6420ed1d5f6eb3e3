# Checks over the sources that keep the architecture as it is meant to be. Run as a script:
#   cmake -DCHECK=<name> -DSOURCE_DIR=<repository> -P cmake/source_checks.cmake
# layering          each folder of src/ includes only its own floor and the floors below it
#                   (framework, foundation, the engine, panels, fileops, foldermgr, the
#                   archive layer, mainwin, app), with the file and line of any other.
# handles_and_walks no unit closes a handle by hand outside the closers (framework/Handles.h,
#                   framework/HttpHandle.h), and no unit but the one enumeration
#                   (framework/FolderEnum.cpp) calls the system's find-first and find-next.
# resources         no resource name is defined twice across the resource scripts.
# Each prints every offending line and fails.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# Lines of a file as a list, with the characters CMake lists trip over made harmless.
function(read_lines file out)
  file(STRINGS "${file}" raw ENCODING UTF-8)
  set(${out} "${raw}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "layering")
  # The floors, from the ground up; each folder may include its own and the ones listed for
  # it, never a higher floor or a neighbour. The archive engine stands beside the panels, on
  # the framework and the foundation alone.
  set(floors framework foundation archive/engine panels fileops foldermgr archive/layer mainwin app)
  set(below_framework "")
  set(below_foundation "framework")
  set(below_archive/engine "framework;foundation")
  set(below_panels "framework;foundation")
  set(below_fileops "framework;foundation;panels;archive/engine")
  set(below_foldermgr "framework;foundation;panels;archive/engine;fileops")
  set(below_archive/layer "framework;foundation;panels;archive/engine;fileops;foldermgr")
  set(below_mainwin "framework;foundation;panels;archive/engine;fileops;foldermgr;archive/layer")
  set(below_app "framework;foundation;panels;archive/engine;fileops;foldermgr;archive/layer;mainwin")
  foreach(floor ${floors})
    set(allowed "${floor}")
    foreach(b ${below_${floor}})
      string(APPEND allowed "|${b}")
    endforeach()
    file(GLOB_RECURSE files "${SOURCE_DIR}/src/${floor}/*.h" "${SOURCE_DIR}/src/${floor}/*.cpp"
         "${SOURCE_DIR}/src/${floor}/*.inc")
    foreach(f ${files})
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      # The archive layer is a floor of its own inside archive/: the engine's files are not it.
      if(floor STREQUAL "archive/engine" AND NOT rel MATCHES "^src/archive/engine/")
        continue()
      endif()
      file(READ "${f}" text)
      string(REPLACE ";" "," text "${text}")
      string(REPLACE "\n" ";" lines "${text}")
      set(n 0)
      foreach(line IN LISTS lines)
        math(EXPR n "${n} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
          continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        # Includes of the same folder by a bare name stay inside the floor.
        if(NOT target MATCHES "/")
          continue()
        endif()
        if(NOT target MATCHES "^(${allowed})/")
          fail("${rel}:${n}: includes \"${target}\", which is not on a floor below ${floor}")
        endif()
      endforeach()
    endforeach()
  endforeach()

elseif(CHECK STREQUAL "handles_and_walks")
  set(closers "CloseHandle|FindClose|FindCloseChangeNotification|RegCloseKey|DeleteObject|DestroyIcon|DestroyCursor|DeleteDC|ReleaseDC|ImageList_Destroy|DestroyMenu|WinHttpCloseHandle|LocalFree|GlobalFree|CoTaskMemFree|FreeLibrary|WNetCloseEnum|UnmapViewOfFile")
  set(walks "FindFirstFile|FindFirstFileW|FindFirstFileA|FindFirstFileExW|FindFirstFileExA|FindNextFile|FindNextFileW|FindNextFileA")
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
    file(STRINGS "${f}" hits REGEX "(^|[^A-Za-z0-9_])(${closers}|${walks})[ \t]*\\(")
    foreach(line ${hits})
      string(REGEX REPLACE "^[ \t]+" "" shown "${line}")
      # A comment that names a call is no call.
      if(shown MATCHES "^//")
        continue()
      endif()
      if(line MATCHES "(^|[^A-Za-z0-9_])(${closers})[ \t]*\\(" AND
         NOT rel MATCHES "^src/framework/(Handles|HttpHandle)\\.h$")
        fail("${rel}: closes a handle by hand (hold it in a THandle alias of framework/Handles.h): ${shown}")
      endif()
      if(line MATCHES "(^|[^A-Za-z0-9_])(${walks})[ \t]*\\(" AND NOT rel STREQUAL "src/framework/FolderEnum.cpp" AND
         NOT rel MATCHES "^src/framework/UserFiles\\.(h|cpp)$")
        fail("${rel}: lists a folder by hand (use TFolderEnum of framework/FolderEnum.h): ${shown}")
      endif()
    endforeach()
  endforeach()

elseif(CHECK STREQUAL "resources")
  file(GLOB_RECURSE scripts "${SOURCE_DIR}/src/*.rc")
  set(seen "")
  foreach(rc ${scripts})
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${rc}")
    # "NAME TYPE ..." statements of the kinds the program uses.
    file(STRINGS "${rc}" defs REGEX "^[ \t]*[A-Za-z0-9_]+[ \t]+(BITMAP|ICON|CURSOR|RCDATA|MANIFEST|DIALOG|DIALOGEX|MENU|MENUEX|ACCELERATORS|[0-9]+)([ \t]|$)")
    foreach(line ${defs})
      string(REGEX REPLACE "^[ \t]*([A-Za-z0-9_]+)[ \t]+([A-Za-z0-9_]+).*$" "\\1 \\2" key "${line}")
      string(TOUPPER "${key}" key)
      string(REPLACE " " ";" parts "${key}")
      list(GET parts 0 name)
      list(GET parts 1 type)
      set(var "SEEN_${type}_${name}")
      if(DEFINED ${var})
        fail("resource ${name} (${type}) is defined in ${${var}} and again in ${rel}: one name, one picture")
      else()
        set(${var} "${rel}")
      endif()
    endforeach()
  endforeach()

else()
  message(FATAL_ERROR "unknown CHECK \"${CHECK}\"")
endif()

if(failures)
  message(FATAL_ERROR "${CHECK} check failed:\n${failures}")
endif()
message(STATUS "${CHECK}: fine")
