# Included from tools/ (not a subfolder of its own), so the program can be
# build/tools/qvreport without a build folder of that name in the way.
add_executable(qvreport ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(qvreport PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_link_libraries(qvreport PRIVATE app_ui)
qv_target_options(qvreport)
