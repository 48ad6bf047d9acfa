# The desktop shell's library and the page it shows. Included from
# src/CMakeLists.txt after the program and its tests are defined.
#
# The page (ui/) is built with npm into the build folder; each of its assets
# is Brotli-compressed and compiled into the program, which decompresses it
# when the window asks for it. The asset names are fixed by the page's build.

find_program(NPM_EXECUTABLE npm REQUIRED)
if(NOT BROTLI_EXECUTABLE)
  message(FATAL_ERROR "the brotli program is needed to build the page (scripts/setup installs it)")
endif()

set(page_source_dir ${PROJECT_SOURCE_DIR}/ui)
set(page_dist_dir ${CMAKE_BINARY_DIR}/page/dist)
set(page_stored_dir ${CMAKE_BINARY_DIR}/page/stored)
set(page_assets
  index.html
  vite.svg
  Inter-Regular.woff2
  Inter-SemiBold.woff2
  assets/index.8ebc1259.js
  assets/index.19318505.css
  assets/quelto_splash.90b4b944.png
  assets/Quelto.df0cabb8.svg
  assets/Clipboard.d85a86f2.svg
  assets/FileSearch.f49ebc1c.svg
  assets/Google.f7bfa591.svg
  assets/Snippets.77618e14.svg
  assets/StopProcess.34d51d51.svg)

file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
  ${page_source_dir}/src/*.ts ${page_source_dir}/src/*.tsx ${page_source_dir}/src/*.css
  ${page_source_dir}/src/assets/*.svg ${page_source_dir}/public/*.svg)
list(APPEND page_inputs
  ${page_source_dir}/index.html ${page_source_dir}/package.json ${page_source_dir}/package-lock.json
  ${page_source_dir}/tsconfig.json ${page_source_dir}/vite.config.ts ${page_source_dir}/scripts/prepare-assets.mjs)

set(page_dist_files)
set(page_stored_files)
set(compress_commands)
foreach(asset ${page_assets})
  list(APPEND page_dist_files ${page_dist_dir}/${asset})
  list(APPEND page_stored_files ${page_stored_dir}/${asset})
  list(APPEND compress_commands
    COMMAND ${BROTLI_EXECUTABLE} --quality=11 --lgwin=22 --force
            --output=${page_stored_dir}/${asset} ${page_dist_dir}/${asset})
endforeach()

add_custom_command(OUTPUT ${page_dist_files} ${page_stored_files}
  COMMAND ${CMAKE_COMMAND} -E env QUELTO_PAGE_OUT_DIR=${page_dist_dir} ${NPM_EXECUTABLE} run --silent build
  COMMAND ${CMAKE_COMMAND} -E make_directory ${page_stored_dir}/assets
  ${compress_commands}
  WORKING_DIRECTORY ${page_source_dir}
  DEPENDS ${page_inputs}
  COMMENT "Building the page")

# The desktop: GTK 3, the WebKitGTK web view, the tray (AppIndicator), the
# X11 global shortcut (keybinder) and the updater's signature check.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)

quelto_collect_sources(shell_sources ${CMAKE_CURRENT_SOURCE_DIR}/shell)
file(GLOB platform_gtk_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/*_gtk.cpp)
add_library(quelto_shell STATIC ${shell_sources} ${platform_gtk_sources})
quelto_unity(quelto_shell)
# X11's headers define macros (None, Status, Success) that would reach the
# files after these in a batch.
quelto_no_unity(shell/gtk_shell.cpp shell/global_shortcut.cpp)
target_link_libraries(quelto_shell PUBLIC quelto_app PkgConfig::BROTLIDEC
  PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::KEYBINDER PkgConfig::SODIUM)
quelto_embed(quelto_shell NAME page_assets BASE ${page_stored_dir} FILES ${page_assets})

# The whole library goes into the program, so it carries the page even
# before anything in it asks for an asset.
target_link_libraries(quelto PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,quelto_shell>")

if(TARGET app_tests)
  target_link_libraries(app_tests PRIVATE quelto_shell)
  target_compile_definitions(app_tests PRIVATE QUELTO_PAGE_DIST_DIR="${page_dist_dir}")
endif()

# The window test reads the X server's screen and presses keys itself.
if(TARGET program_tests)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(program_tests PRIVATE PkgConfig::X11)
endif()
