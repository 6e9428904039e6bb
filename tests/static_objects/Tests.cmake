# No static with a constructor or destructor in the product folders (clang, syntax only, over the
# compile database), and the check's own test on a planted file. Normal tree only: the sanitizer
# trees compile the same sources. Exit 77 (skip) when clang++ is missing.
if(NOT VANTREL_SANITIZE)
  add_test(NAME StaticObjects
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/static_objects/check_static_objects.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME StaticObjects.FindsAPlantedOffender
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/static_objects/check_planted.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(StaticObjects StaticObjects.FindsAPlantedOffender PROPERTIES
                       LABELS "static_objects;no_tsan" SKIP_RETURN_CODE 77 TIMEOUT 1800)
endif()
