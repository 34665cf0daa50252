# The application's version, written once in project(... VERSION ...) in CMakeLists.txt, as a
# header for the code (host/version.hpp). The Debian package takes PROJECT_VERSION too
# (cmake/Package.cmake). Generated headers go under QUORIVANE_GENERATED_INCLUDE_DIR.

set(QUORIVANE_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)

file(CONFIGURE OUTPUT ${QUORIVANE_GENERATED_INCLUDE_DIR}/host/version.hpp @ONLY CONTENT [[
#pragma once
// Made by the build from project(... VERSION ...) in CMakeLists.txt; edit that, not this.
// The application's version, the one the configuration and the automation session give.
namespace quorivane {

inline constexpr unsigned version_major = @PROJECT_VERSION_MAJOR@;
inline constexpr unsigned version_minor = @PROJECT_VERSION_MINOR@;
inline constexpr unsigned version_patch = @PROJECT_VERSION_PATCH@;

}  // namespace quorivane
]])
