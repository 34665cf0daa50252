# The page's files compressed into the executable, from the one list in ui/page_files.cmake:
# the resource list for glib-compile-resources and the table of files the window serves and
# checks at start (host/embedded_assets.hpp, under ${CMAKE_BINARY_DIR}/generated) are both
# made from it. Sets PAGE_RESOURCES_SOURCE, the C source of the compressed files.

include(${PROJECT_SOURCE_DIR}/ui/page_files.cmake)

# Where the files live inside the executable's resource bundle.
set(page_resource_root /app/quorivane/dashboard/ui)

# ES modules load only when served with a JavaScript media type.
set(page_media_type_.js text/javascript)
set(page_media_type_.css text/css)
set(page_media_type_.html text/html)
set(page_media_type_.png image/png)
set(page_media_type_.svg image/svg+xml)

set(page_resource_entries "")
set(page_asset_entries "")
set(page_file_paths "")
list(LENGTH PAGE_FILES page_asset_count)
foreach(file IN LISTS PAGE_FILES)
  # The name goes into XML and a C++ string as it is, so it keeps to plain characters.
  if(NOT file MATCHES "^[A-Za-z0-9_-][A-Za-z0-9_.-]*(/[A-Za-z0-9_-][A-Za-z0-9_.-]*)*$")
    message(FATAL_ERROR "ui/page_files.cmake: \"${file}\" is not a plain relative file name")
  endif()
  get_filename_component(extension ${file} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  if(NOT DEFINED page_media_type_${extension})
    message(FATAL_ERROR "ui/page_files.cmake: no media type known for \"${file}\"; add its "
                        "extension in cmake/PageResources.cmake")
  endif()
  if(file IN_LIST PAGE_GENERATED_FILES)
    list(APPEND page_file_paths ${CMAKE_BINARY_DIR}/ui/${file})
  else()
    list(APPEND page_file_paths ${CMAKE_SOURCE_DIR}/ui/${file})
  endif()
  string(APPEND page_resource_entries "    <file compressed=\"true\">${file}</file>\n")
  string(APPEND page_asset_entries "    {\"/${file}\", \"${page_media_type_${extension}}\"},\n")
endforeach()

set(page_resource_list ${CMAKE_BINARY_DIR}/generated/ui.gresource.xml)
file(CONFIGURE OUTPUT ${page_resource_list} @ONLY CONTENT [[
<?xml version="1.0" encoding="UTF-8"?>
<!-- Made by the build from ui/page_files.cmake; edit that, not this. -->
<gresources>
  <gresource prefix="@page_resource_root@">
@page_resource_entries@  </gresource>
</gresources>
]])

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/host/embedded_assets.hpp @ONLY CONTENT [[
#pragma once
// Made by the build from ui/page_files.cmake; edit that, not this.
// The page's files embedded in the executable: each one's key under the page's root (also its
// path on the page's origin) and the media type it is served with.
#include <array>
#include <string_view>

#include "host/app_config.hpp"

namespace quorivane {

// Where the embedded files live inside the executable's resource bundle.
inline constexpr std::string_view embedded_assets_root = "@page_resource_root@";

inline constexpr std::array<EmbeddedAsset, @page_asset_count@> embedded_assets{{
@page_asset_entries@}};

}  // namespace quorivane
]])

set(PAGE_RESOURCES_SOURCE ${CMAKE_BINARY_DIR}/ui_resources.c)
add_custom_command(
  OUTPUT ${PAGE_RESOURCES_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name quorivane_ui
          --sourcedir=${CMAKE_SOURCE_DIR}/ui --sourcedir=${CMAKE_BINARY_DIR}/ui
          --target=${PAGE_RESOURCES_SOURCE} ${page_resource_list}
  # The page's generated modules (layout.js, events.js) are made by their own target.
  DEPENDS ${page_resource_list} ${page_file_paths} page_modules
  COMMENT "Embedding the page")
