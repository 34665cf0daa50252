# Install rules: the executable, its page-bridge module, the desktop entry, the icons and the
# AppStream record. `cmake --install <build> [--prefix P]` honours DESTDIR.

set(QUORIVANE_APP_ID app.quorivane.CharacterDashboard)

install(TARGETS quorivane-dashboard RUNTIME DESTINATION bin)
# The window looks for the module in <exe dir>/../lib/quorivane-dashboard/web-extension, a
# path fixed relative to the executable, so this is plain "lib" and not the multiarch libdir.
install(TARGETS quorivane-page-bridge LIBRARY DESTINATION lib/quorivane-dashboard/web-extension)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUORIVANE_APP_ID}.desktop
        DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUORIVANE_APP_ID}.metainfo.xml
        DESTINATION share/metainfo)

set(QUORIVANE_ICON_THEME share/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/ui/logo.png
        DESTINATION ${QUORIVANE_ICON_THEME}/128x128/apps
        RENAME ${QUORIVANE_APP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/art/mascot.svg
        DESTINATION ${QUORIVANE_ICON_THEME}/scalable/apps
        RENAME ${QUORIVANE_APP_ID}.svg)

# Further sizes for launchers that want a bitmap near their own size, drawn from the same SVG
# when rsvg-convert (tools/install-deps.sh) is at hand; the scalable icon covers the rest.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_pngs)
  foreach(size 48 64 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}/${QUORIVANE_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
              --output ${png} ${PROJECT_SOURCE_DIR}/packaging/art/mascot.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/art/mascot.svg
      COMMENT "Drawing the ${size} px icon")
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${QUORIVANE_ICON_THEME}/${size}x${size}/apps)
  endforeach()
  add_custom_target(quorivane-icons ALL DEPENDS ${icon_pngs})
else()
  message(STATUS "rsvg-convert not found: installing the 128 px and scalable icons only")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
