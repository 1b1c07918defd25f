# The Python module over the libzel just built, beside the zel command, by
# Debian's python3 and pytest (python3-pytest), whatever python is first on
# PATH; and its package installed offline into a fresh virtual environment.
set(ZEL_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The python that runs the module's tests")
add_test(NAME Python.ModuleTests
  COMMAND ${CMAKE_COMMAND} -E env ZEL_LIBRARY=$<TARGET_FILE:zel_shared> ZEL_PROGRAM=$<TARGET_FILE:zel>
    PYTHONPATH=${PROJECT_SOURCE_DIR}/python PYTHONDONTWRITEBYTECODE=1
    ${ZEL_SYSTEM_PYTHON} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/tests)
set_tests_properties(Python.ModuleTests PROPERTIES TIMEOUT 300)
add_test(NAME Python.InstallsWithoutTheNetwork
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/python_install.sh ${ZEL_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/python
    $<TARGET_FILE:zel_shared> ${CMAKE_CURRENT_BINARY_DIR}/python-install ${PROJECT_SOURCE_DIR}/examples/sample.zel)
set_tests_properties(Python.InstallsWithoutTheNetwork PROPERTIES TIMEOUT 300)
