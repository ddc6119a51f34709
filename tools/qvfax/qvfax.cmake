# qvfax: the fax engine from the shell. Its program lands at build/tools/qvfax,
# beside the folders of the other tools, so it is built from here rather than
# from a folder of its own.
add_executable(qvfax ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
               ${CMAKE_CURRENT_LIST_DIR}/command_common.cpp
               ${CMAKE_CURRENT_LIST_DIR}/send_command.cpp
               ${CMAKE_CURRENT_LIST_DIR}/receive_command.cpp)
set_target_properties(qvfax PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_include_directories(qvfax PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qvfax PRIVATE faxengine serial platform)
qv_target_options(qvfax)
