# Every polymorphic class of the library headers has an out-of-line virtual member, so its vtable
# is made in one object instead of every source that uses it (clang -Wweak-vtables over the
# all-headers unit), and the check's own test on a planted file. Normal tree only: the sanitizer
# trees compile the same headers. Exit 77 (skip) when clang++ is missing.
if(NOT VANTREL_SANITIZE)
  add_test(NAME WeakVtables
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/weak_vtables/check_weak_vtables.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME WeakVtables.FindsAPlantedOffender
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/weak_vtables/check_planted.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(WeakVtables WeakVtables.FindsAPlantedOffender PROPERTIES
                       LABELS "weak_vtables;no_tsan" SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
