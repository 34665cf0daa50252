# The page's files, written once: the resource list compressed into the executable and the
# table of files the window serves (and checks at start) are both made from this list
# (cmake/PageResources.cmake). Paths are relative to ui/; a file in a sub-folder is named with
# it (views/cards.js) and is served at "/views/cards.js". The media type follows the extension.
set(PAGE_FILES
  index.html
  main.js
  library.js
  ui-state.js
  host.js
  folders.js
  validation.js
  dropped-files.js
  translations.js
  picture-info.js
  search.js
  training-set.js
  records.js
  library-check.js
  sorting.js
  prompt-choice.js
  host-errors.js
  asset-urls.js
  controllers/start-up.js
  controllers/navigation.js
  controllers/item-dialogs.js
  controllers/lightbox.js
  controllers/search.js
  controllers/training-set-export.js
  controllers/live-library.js
  controllers/drops.js
  controllers/hand-offs.js
  controllers/context-menu.js
  controllers/keys.js
  views/cards.js
  views/item-pages.js
  views/dialogs.js
  views/lightbox.js
  views/clipboard.js
  views/thumbnails.js
  views/notice.js
  views/search.js
  views/training-set.js
  views/drop-zones.js
  views/missing-library.js
  views/sort.js
  views/confirm.js
  views/frame.js
  views/elements.js
  views/message-dialog.js
  views/context-menu.js
  views/roving-focus.js
  views/virtual-grid.js
  views/gallery.js
  views/tile-pictures.js
  views/dialog-keys.js
  styles.css
  mascot.png
  logo.png
  layout.js
  events.js)

# Those of the files above that the build makes into ${CMAKE_BINARY_DIR}/ui instead of ui/.
set(PAGE_GENERATED_FILES
  layout.js
  events.js)
