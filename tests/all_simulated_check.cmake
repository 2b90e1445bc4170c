# --all over three simulated units, one inside each copy of the program: exit status 0, a table
# row "Version update completed." for each unit, and each unit's own verdict that its flash
# verified. cmake -DPROGRAM=... [-DEMULATOR=...] -P all_simulated_check.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env RX300_TEST_ALL_SIMULATED=3 RX300_MIDI=virtual
        ${EMULATOR} ${PROGRAM} --all
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
message("${out}${err}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
foreach(unit 1 2 3)
    if(NOT out MATCHES "\n   ${unit}  \"TAVO RX Series[^\n]*Version update completed\\.  +0  ")
        message(FATAL_ERROR "unit ${unit} has no completed row in the table")
    endif()
    if(NOT out MATCHES "unit ${unit}: Simulated unit: [^\n]*flash: verified")
        message(FATAL_ERROR "unit ${unit}'s simulated unit did not report its flash verified")
    endif()
endforeach()
