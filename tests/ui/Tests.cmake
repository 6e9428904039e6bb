# The UI suites run with their own main (ui/testing/TestMain.cpp): Qt on its offscreen platform,
# pinned fonts, one 1024x768 screen at 96 dpi, one QApplication for the whole run.
add_library(vantrel_ui_testmain STATIC ${CMAKE_SOURCE_DIR}/ui/testing/TestMain.cpp)
target_link_libraries(vantrel_ui_testmain PUBLIC vantrel_ui_testing GTest::gtest)
vantrel_warnings(vantrel_ui_testmain)
# no_tsan: Qt's libraries are not built with ThreadSanitizer, so it cannot see the hand-over of a
# queued call through Qt's event queue and reports it as a race.
vantrel_tests(ui DEPS vantrel_ui_testing vantrel_ui_testmain LABELS no_tsan)

# No file outside ui/qt/ includes a Qt header.
add_test(NAME ui.QtHeadersOnlyInUiQt COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/check_qt_headers.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(ui.QtHeadersOnlyInUiQt PROPERTIES LABELS "layering")
# What the build really compiled and links: no object outside ui/qt/ compiled a Qt header (ninja's
# dependency lists), no library outside ui/qt/ links Qt. Ninja only.
include(${CMAKE_SOURCE_DIR}/cmake/QtConfinement.cmake)
if(CMAKE_GENERATOR MATCHES "Ninja")
  add_test(NAME ui.QtConfinedToUiQt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/check_qt_confinement.sh ${CMAKE_BINARY_DIR} ${CMAKE_MAKE_PROGRAM})
  set_tests_properties(ui.QtConfinedToUiQt PROPERTIES LABELS "layering;no_tsan")
endif()

# The pop-up scene on a real X server (Xvfb): geometry and focus seen from outside with xdotool.
# Exit code 77 (skipped, with the reason printed) when Xvfb or xdotool is missing.
if(TARGET ui-shot)
  add_test(NAME ui.PopupUnderXvfb COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/xvfb_popup.sh $<TARGET_FILE:ui-shot>)
  set_tests_properties(ui.PopupUnderXvfb PROPERTIES LABELS "xvfb;no_tsan" SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK xvfb
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/ui/lsan.supp")
  # Every scene renders offscreen (no X server needed).
  add_test(NAME ui.ShotScenes COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/shot_scenes.sh $<TARGET_FILE:ui-shot>)
  set_tests_properties(ui.ShotScenes PROPERTIES LABELS "no_tsan" TIMEOUT 120
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/ui/lsan.supp")
endif()

# The tray icon on a real X server (Xvfb): unavailable without a tray host (logged, the program
# goes on), available with trayer running, seen in a screenshot and answering a right click.
# Exit code 77 (skipped, with the reason printed) when Xvfb, xdotool or trayer is missing. The
# Xvfb tests take turns (RESOURCE_LOCK): xvfb-run -a can hand two servers started at once the
# same display number.
if(TARGET ui-shot)
  add_test(NAME ui.TrayIconUnderXvfb COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/xvfb_tray.sh $<TARGET_FILE:ui-shot>)
  set_tests_properties(ui.TrayIconUnderXvfb PROPERTIES LABELS "xvfb;no_tsan" SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK xvfb
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/ui/lsan.supp")
endif()

# Keys on a real X server with the Arabic layout (setxkbmap ara): Ctrl+A and Ctrl+X by their
# keys' places select and cut, the letters type Arabic, the numeric pad gives its own keys.
add_executable(ui_key_probe ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe/key_probe.cpp)
target_link_libraries(ui_key_probe PRIVATE vantrel_ui_testing)
vantrel_warnings(ui_key_probe)
add_test(NAME ui.KeysUnderXvfbArabicLayout
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/xvfb_keys.sh $<TARGET_FILE:ui_key_probe>)
set_tests_properties(ui.KeysUnderXvfbArabicLayout PROPERTIES LABELS "xvfb;no_tsan" SKIP_RETURN_CODE 77
                     TIMEOUT 120 RESOURCE_LOCK xvfb
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/ui/lsan.supp")

# The service links no UI library (Qt, X, fonts, the print service) and holds no code of ui/. no_tsan: the ThreadSanitizer
# tree builds the test executables only, not the service.
if(TARGET Vantrel)
  add_test(NAME ui.ServiceLinksNoQt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/check_service_links_no_qt.sh $<TARGET_FILE:Vantrel>
                   $<TARGET_FILE:vantrel_ui> $<TARGET_FILE:vantrel_ui_qt> $<TARGET_FILE:vantrel_ui_testing>)
  set_tests_properties(ui.ServiceLinksNoQt PROPERTIES LABELS "layering;no_tsan")
endif()

# The checks above fail on what they are there to find: made-up dependency and link lists, and a
# program with ui code linked in statically but no UI library.
add_executable(ui_code_probe ${CMAKE_CURRENT_SOURCE_DIR}/ui/helpers/ui_code_probe.cpp)
target_link_libraries(ui_code_probe PRIVATE vantrel_ui)
vantrel_warnings(ui_code_probe)
add_test(NAME ui.ChecksFindWhatTheyCheck
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/check_checks.sh ${CMAKE_CURRENT_SOURCE_DIR}/ui
                 $<TARGET_FILE:ui_code_probe> $<TARGET_FILE:vantrel_ui>)
set_tests_properties(ui.ChecksFindWhatTheyCheck PROPERTIES LABELS "layering;no_tsan")

# The desktop half of the utilities (framework/desktop) on the same offscreen main.
vantrel_tests(desktop DEPS vantrel_desktop vantrel_ui_testing vantrel_ui_testmain LABELS no_tsan)
